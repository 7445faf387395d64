#pragma once
#include "inputs/family.h"

// AVS UCD binary files, one per step, the first one carrying the mesh.
const InputFamily* ucd_binary_family();
