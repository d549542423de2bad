/*
 * Import accepts its arguments and returns without effect.
 */
#include "Database/DbImport.h"

void DbImport::import(const BFileName&, bool)
{
}
