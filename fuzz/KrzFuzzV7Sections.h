// A whole version 7 file written field by field in memory with the document-level sections no
// writer of the SDK makes in these forms: "Documents" with a sub-document, "References" with a
// file announcement and both document-path forms, "Takes" with a take file name, and "Embedding"
// with files in and above the media folder, short and damaged contents and their consumers.
#pragma once

#include "KrzFuzzV7File.h"

#include <cstdint>
#include <string>

namespace krzfuzz {

namespace detail {

// Fills a content field that the caller has already begun and will end itself: one integer, then a
// block with at most one "BinaryData" field. The integer is written exactly as given and never
// compared with `size`, so a caller can make the two disagree. A `size` of 0 or less leaves the
// block empty.
inline void PutChunks(krzsdk::KrzFieldFile& file, std::int32_t count, const char* bytes, std::int64_t size)
{
    file.PutInt(count);
    file.BeginWriteBlock();
    if (size > 0) {
        file.BeginWriteField("BinaryData");
        file.PutBytes(bytes, size);
        file.EndWriteField();
    }
    file.EndWriteBlock();
}

// Appends one "File" record to the block open in `file`: the name, the content through PutChunks,
// and a single consumer made of an object id, the name "Maps" and an index. Nothing is checked
// here, so out-of-range counts and indices reach the file unchanged.
inline void PutEmbeddedFile(krzsdk::KrzFieldFile& file, const char* name, std::int32_t count, const char* bytes,
                            std::int64_t size, std::int64_t consumer, std::int32_t index)
{
    file.BeginWriteField("File");
    file.BeginWriteBlock();
    file.WriteStringField("Filename", name);
    file.BeginWriteField("Content");
    PutChunks(file, count, bytes, size);
    // Ends the field alone, since PutChunks has already closed its block; the "File" and
    // "Consumers" blocks are still open and need the combined call.
    file.EndWriteField();
    file.BeginWriteField("Consumers");
    file.BeginWriteBlock();
    file.BeginWriteField("Consumer");
    file.PutInt64(consumer);
    file.PutString("Maps");
    file.PutInt(index);
    file.EndWriteField();
    file.EndWriteBlockAndField();
    file.EndWriteBlockAndField();
}

} // namespace detail

// The file's bytes; empty when it could not be made.
inline std::string WriteV7SectionsFile(bool binary)
{
    krzsdk::KrzStatus status;
    krzsdk::KrzFieldFile file(true, &status);
    void* block = OpenV7MemoryFile(file, binary);
    // Returning here leaks nothing, as a failed open frees its own block. From here on the only
    // way out is the close at the end, so an early return added in between would have to close the
    // file too.
    if (block == nullptr) return std::string();

    file.BeginWriteField("Documents");
    file.BeginWriteBlock();
    file.WriteIntField("Count", 2);
    // Id 1 is the scene, with root node 0, and id 2 the sub-document. The second model and the
    // connections below use these ids again.
    for (int i = 1; i <= 2; ++i) {
        file.BeginWriteField("Document");
        file.PutInt64(i);
        file.PutString(i == 1 ? "Scene::scene" : "Document::Sub");
        file.PutString(i == 1 ? "Scene" : "Document");
        file.BeginWriteBlock();
        if (i == 1) file.WriteInt64Field("RootNode", 0);
        file.EndWriteBlockAndField();
    }
    file.EndWriteBlockAndField();

    file.BeginWriteField("References");
    file.BeginWriteBlock();
    file.BeginWriteField("FilePathUrl");
    file.PutString("/files/lib.krz");
    file.BeginWriteBlock();
    file.WriteStringField("ObjectType", "Library");
    file.BeginWriteField("DocumentPath");
    file.PutString("A");
    file.PutString("B");
    file.EndWriteField();
    file.EndWriteBlockAndField();
    // The first reference names its object by string only and gives its path as a flat
    // "DocumentPath"; the second puts id 7, the first model's, before the name and uses a nested
    // "Document" block.
    for (int i = 1; i <= 2; ++i) {
        file.BeginWriteField("Reference");
        file.PutString(i == 1 ? "Reference_1" : "Reference_2");
        file.PutString(i == 1 ? "External" : "Internal");
        file.BeginWriteBlock();
        file.BeginWriteField("Object");
        if (i == 2) file.PutInt64(7);
        file.PutString("Model::holder");
        file.EndWriteField();
        if (i == 1) {
            file.BeginWriteField("DocumentPath");
            file.PutString("A");
            file.PutString("B");
            file.EndWriteField();
        } else {
            file.BeginWriteField("Document");
            file.PutString("scene");
            file.BeginWriteBlock();
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
    }
    file.EndWriteBlockAndField();

    file.BeginWriteField("Definitions");
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    file.WriteIntField("Count", 1);
    file.BeginWriteField("ObjectType");
    file.PutString("Model");
    file.BeginWriteBlock();
    file.WriteIntField("Count", 2);
    file.EndWriteBlockAndField();
    file.EndWriteBlockAndField();

    file.BeginWriteField("Objects");
    file.BeginWriteBlock();
    // The models get ids 7 and 8. Their last value changes type with the word before it: a
    // reference's name after "ReferenceTo", a document's id after "Doc".
    for (int i = 0; i < 2; ++i) {
        file.BeginWriteField("Model");
        file.PutInt64(7 + i);
        file.PutString(i == 0 ? "Model::holder" : "Model::Sub::Cube");
        file.PutString("Null");
        file.PutString(i == 0 ? "ReferenceTo" : "Doc");
        if (i == 0) file.PutString("Reference_1");
        else file.PutInt64(2);
        file.BeginWriteBlock();
        file.WriteIntField("Version", 232);
        file.BeginWriteField("Properties70");
        file.BeginWriteBlock();
        file.BeginWriteField("P");
        file.PutString("Maps");
        file.PutString("KString");
        file.PutString("");
        file.PutString("U");
        // Two names in one value, under the same property name that the consumers below give.
        file.PutString("a.png|b.png");
        file.EndWriteField();
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
    }
    file.EndWriteBlockAndField();

    file.BeginWriteField("Connections");
    file.BeginWriteBlock();
    // Joins model 7 to root node 0 and document 2 to document 1; model 8 gets no connection here.
    const std::int64_t links[][2] = {{7, 0}, {2, 1}};
    for (const auto& link : links) {
        file.BeginWriteField("C");
        file.PutString("OO");
        file.PutInt64(link[0]);
        file.PutInt64(link[1]);
        file.EndWriteField();
    }
    file.EndWriteBlockAndField();

    file.BeginWriteField("Takes");
    file.BeginWriteBlock();
    file.WriteStringField("Current", "Walk");
    file.BeginWriteField("Take");
    file.PutString("Walk");
    file.BeginWriteBlock();
    file.WriteStringField("FileName", "../Walk.tak");
    file.WriteTimeRangeField("LocalTime", krzsdk::KrzTimeValue(0), krzsdk::KrzTimeValue(46186158000));
    file.WriteTimeRangeField("ReferenceTime", krzsdk::KrzTimeValue(0), krzsdk::KrzTimeValue(46186158000));
    file.EndWriteBlockAndField();
    file.EndWriteBlockAndField();

    file.BeginWriteField("Embedding");
    file.BeginWriteBlock();
    const char bytes[] = "0123456789";
    // Size 10 leaves out the array's terminating zero. This record's count equals its size; the
    // second claims 0x7fffffff and the last -1 for the same ten bytes. Consumer indices run from
    // -1 to 5.
    detail::PutEmbeddedFile(file, "a.png", 10, bytes, 10, 0, 0);
    detail::PutEmbeddedFile(file, "tex/sub/b.png", 0x7fffffff, bytes, 10, 7, 1);
    detail::PutEmbeddedFile(file, "../evil.png", 10, bytes, 10, 7, 0);
    detail::PutEmbeddedFile(file, "/tmp/evil.png", 10, bytes, 10, 7, 5);
    detail::PutEmbeddedFile(file, "c.png", -1, bytes, 10, 8, -1);
    file.EndWriteBlockAndField();
    return CloseV7MemoryFile(file, block);
}

} // namespace krzfuzz
