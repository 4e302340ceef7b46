// hasUidInUserDefaults: whether the host app has stored a user id for the widgets. The check-in
// and mood diary providers ask it for every snapshot and timeline; it opens the shared store
// afresh on each call, caches nothing and logs nothing. Safe from any thread.
#pragma once

#include "foundation/user_defaults.h"

namespace widgets {

// True when "sharedUid" holds a string of at least one character. Nothing is trimmed, so a
// blank counts as an id; a store that cannot be opened, a missing key or a value of another
// type (bytes, a number) all give false.
bool hasUidInUserDefaults(foundation::SuiteOpener& store);

}  // namespace widgets
