// Stand-in for the Windows pager in the end-to-end tests under Wine: copies
// its standard input, byte for byte, into the file that KORVEX_PAGER_OUT
// names, so that a test can see what went through the pager.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

int main() {
    const char *name = getenv("KORVEX_PAGER_OUT");
    if (!name || !*name)
        return 2;
    _setmode(_fileno(stdin), _O_BINARY);
    FILE *out = fopen(name, "wb");
    if (!out)
        return 2;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, stdin)) > 0)
        if (fwrite(buf, 1, n, out) != n)
            return 2;
    return fclose(out) == 0 && !ferror(stdin) ? 0 : 2;
}
