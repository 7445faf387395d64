#include "read_filter_param.h"
