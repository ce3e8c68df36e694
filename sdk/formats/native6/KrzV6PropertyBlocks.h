// The property forms of version 5 files that the version 5 reader and writer forward to: the
// "Properties" block of non-animatable values and the "UserProperty" records of the layout before
// 5.8. Free functions over the open record of a KrzFieldFile; reading is safe for untrusted files.
#pragma once

namespace krzsdk {

class KrzFieldFile;
class KrzObject;

// "Properties" with "Version" 100 and one field per non-animatable property of the object and of
// its first node-attribute source, named by the property's own name. True.
bool KrzV5WriteProperties(KrzFieldFile& file, KrzObject* object) noexcept;
// The "Properties" block of the open record into the object (only for a file of the older layout);
// true.
bool KrzV5ParseProperties(KrzFieldFile& file, KrzObject* object) noexcept;
// Every "UserProperty" record of the open record as a user property of the object (only for a
// file of the older layout); true.
bool KrzV5ReadUserProperties(KrzFieldFile& file, KrzObject* object) noexcept;

// --- Version 5 object records of the 5.8 layout ------------------------------------------------------
// The same "Properties" block in any layout: the material, texture and video records of the 5.8
// layout carry their values there.
bool KrzV5ReadPropertiesBlock(KrzFieldFile& file, KrzObject* object) noexcept;

} // namespace krzsdk
