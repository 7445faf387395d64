#pragma once
#include "inputs/family.h"

// AVS field files of structured grids with their coordinate and value files.
const InputFamily* field_family();
