/* Run from a prepared tree (<dir>/bin/tvl_probe beside <dir>/lib/tervalane/),
 * since the bridge finds the network library only from the executable's own
 * path. Prints the version line, then "name=0|1" for each protocol argument. */
#include "bridge/tvl.h"

#include <stdio.h>

int main(int argc, char** argv) {
    printf("%s\n", tvl_curl_version());
    for (int i = 1; i < argc; ++i)
        printf("%s=%d\n", argv[i], tvl_supports_protocol(argv[i]));
    return 0;
}
