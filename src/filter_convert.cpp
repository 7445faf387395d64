#include "filter_convert.h"

#include "filter_log.h"

int filter_convert(ConversionState&, FilterParam&) {
  filter_log(kErrorFile, "filter_convert: this input is not supported yet.\n");
  return 1;
}
