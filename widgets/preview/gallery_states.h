// The widgets' states as the simulator's gallery draws them: one row per state of a widget's
// decision tables, with what the shared widget store holds first, written with the store
// contract's keys and record encoders. A widget that gains a state gains a row here.
// Plain data built on first use; safe to read from any thread after.
#pragma once

#include <span>

#include "device_runtime/product_preview.h"

namespace widgets::preview {

// Every state, grouped by widget in bundle order.
std::span<const simdevice::preview::GalleryState> galleryStates();

}  // namespace widgets::preview
