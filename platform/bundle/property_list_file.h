// Property-list files: an Info.plist read (XML or binary) and written (XML) with libplist, as
// dictionaries of foundation's property-list values. Any thread; one file per call.
#pragma once

#include <string>

#include "foundation/error.h"
#include "foundation/property_list.h"

namespace bundle {

// Reads an Info.plist (XML or binary) into a dictionary.
foundation::Result<foundation::PropertyListDictionary> readPropertyList(const std::string& path);
// Writes a dictionary as an XML property list.
foundation::Result<void> writePropertyList(const foundation::PropertyListDictionary& dict,
                                           const std::string& path);

}  // namespace bundle
