/* JUCE includes jpeglib.h inside a namespace of its own and then names boolean there. On Windows, rpcndr.h has
   already declared boolean globally, so libjpeg's jconfig.h skips its own: declare it here, as the same type
   the library was built with. */
#pragma GCC system_header
typedef unsigned char boolean;
#include_next <jpeglib.h>
