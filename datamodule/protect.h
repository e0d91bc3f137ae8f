#pragma once
// Protection of a data directory's tables with the program's built-in password.
#include "engine/store.h"

namespace kvt {

/// The built-in password of the protected tables, decoded (the tool writes Paradox tables with it).
QString builtInTablePassword();

/// Protects the seven tables of the store (report and text tables) with the built-in password.
/// Engine failures propagate as EngineError.
void protectAllTables(Store &store);

} // namespace kvt
