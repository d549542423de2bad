#include "abFramework/InterfaceQSA.h"
