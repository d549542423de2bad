#pragma once
// BParFXIRC: the convolution effect's own block (type 45) inside a BParFX: the impulse-response
// sample file. Edited on the control thread; the file name is cloned when a block is copied.

#include "Core/BFileName.h"

struct BParFXIRC {
    BFileName irFile;
};
