#include "filter_log.h"

int main(int, char**) { return 0; }
