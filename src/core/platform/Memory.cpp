#include "platform/Memory.h"

#include <cstdlib> // defines __GLIBC__ on the GNU C library, which the test below needs

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ReleaseFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
