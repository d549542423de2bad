#include "Core/BGlueInfo.h"

BGlueInfo glueInfo;
