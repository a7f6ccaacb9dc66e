/*
 * Holds the one shared VMUitily, built thread-safely on first use.
 */
#include "foundation/VMUitily.h"

VMUitily& VMUitily::defaultUitily()
{
    static VMUitily uitily;
    return uitily;
}
