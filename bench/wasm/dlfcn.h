/* The dynamic loader calls the tick benchmark beside the peers (../shared/bench/tick_vs_peers.cpp)
 * makes, for the wasm32 build, where the module is linked into the program: dlsym finds the module's
 * entry points and exported state symbols in the program itself (module_symbols.cpp). */
#ifndef PELLAM_WASM_DLFCN_H
#define PELLAM_WASM_DLFCN_H

#define RTLD_NOW 2
#define RTLD_GLOBAL 0x100

#ifdef __cplusplus
extern "C" {
#endif

void* dlopen(const char* path, int flags);
void* dlsym(void* handle, const char* name);
const char* dlerror(void);

/* The harness also makes a temporary folder, and wasi-libc has no mkdtemp. */
char* mkdtemp(char* pattern);

#ifdef __cplusplus
}
#endif

#endif
