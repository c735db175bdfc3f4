// Internal to tessel_dynload: try and catch for code that also builds without exceptions (the wasm32
// build). There an allocation failure stops the program instead of throwing, so a handler can never
// run, and the guarded block runs as plain code.
#pragma once

#if defined(__cpp_exceptions)
#define TESSEL_TRY try
#define TESSEL_CATCH(declaration) catch (declaration)
#else
#define TESSEL_TRY if (true)
#define TESSEL_CATCH(declaration) else if (false)
#endif
