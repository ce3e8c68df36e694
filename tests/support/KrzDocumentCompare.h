// Compares two documents by walking the object model: their objects (matched by type word and
// prefixed name, in order), every savable property (data type, value, saved flags, limits of user
// properties, enum items), every object and property connection, the source of every reference
// clone and the information of every document that has one (texts, thumbnail, properties). What a read adds by design
// (the "DocumentEmbeddedUrl" property) is left out. Used by the file-format round trips.
#pragma once

#include <string>
#include <vector>

namespace krzsdk {
class KrzDocument;
class KrzObject;
}

namespace krztest {

// One line per difference ("<object>: <what>"); empty when the documents are equal.
std::string CompareDocuments(krzsdk::KrzDocument* expected, krzsdk::KrzDocument* actual);

// One line per property of the object, in order: name, id, type, flags, value inheritance, own
// entry of its table, limits, enumeration texts and the value (numbers, bools, texts, vectors);
// then the root flags. Two objects of a class that should read alike have equal descriptions.
std::vector<std::string> DescribeProperties(const krzsdk::KrzObject& object);

} // namespace krztest
