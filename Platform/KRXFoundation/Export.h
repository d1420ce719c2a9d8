#pragma once

/// Makes a function, constant or class visible outside its shared library. Everything else is hidden.
#define KRX_EXPORT __attribute__((visibility("default")))
