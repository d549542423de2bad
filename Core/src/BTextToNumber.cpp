#include "Core/BTextToNumber.h"

boost::cnv::spirit cnv;
