// Preloaded into the real program to make large allocations fail: malloc, calloc and realloc of
// at least TUNLET_FAIL_ALLOC_AT bytes return null (operator new rests on malloc, so it throws).
// Without the variable, or with 0, nothing fails. glibc's own entry points serve the rest, so
// free() of any block stays glibc's and no symbol lookup (which itself allocates) is needed.
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);

// Read on every call: an early allocation may come before the environment is set up.
static size_t FailAt(void) {
    const char* text = getenv("TUNLET_FAIL_ALLOC_AT");
    size_t value = 0;
    for (const char* p = text; p && *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + (size_t)(*p - '0');
    return value;
}

static int Refused(size_t size) {
    size_t limit = FailAt();
    if (limit == 0 || size < limit)
        return 0;
    errno = ENOMEM;
    return 1;
}

void* malloc(size_t size) {
    return Refused(size) ? NULL : __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    if (size != 0 && count > (size_t)-1 / size)
        return __libc_calloc(count, size);
    return Refused(count * size) ? NULL : __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
    return Refused(size) ? NULL : __libc_realloc(block, size);
}
