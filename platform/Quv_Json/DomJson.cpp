/*
 * Converts between JSON text and Dom trees, for strings and for files. Reading goes from file
 * bytes to FromString, where the library's parser sends events to a DomBuilder that fills a local
 * tree; the caller's Dom receives it by a move once the whole text has parsed. Writing renders the
 * text in memory through ToString before the disk is touched, then puts it in place with a
 * temporary file and a rename. Library exceptions end in guarded, and the file functions put the
 * path before the message.
 */
#include "Quv_Json/DomJson.h"

#include "Quv_Json/DomInternal.h"
#include "Quv_Platform/StringUtils.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

namespace kiv {
namespace {

// Builds the tree from the library's event parser, so that nesting can be bounded before it
// costs stack in later recursive walks (printing, comparing).
class DomBuilder {
public:
    explicit DomBuilder(Json& root) : m_root(root) {}

    bool tooDeep() const { return m_tooDeep; }
    const std::string& message() const { return m_message; }

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value) { return add(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
    bool number_float(Json::number_float_t value, const std::string&) { return add(value); }
    bool string(std::string& value) { return add(std::move(value)); }
    bool binary(Json::binary_t&) { return false; }  // not produced by the text parser
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    // operator[] finds an existing name or adds a null member, so in {"a":1,"a":2} the second
    // value overwrites the first in the same position.
    bool key(std::string& name) {
        m_member = &(*m_stack.back())[name];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        m_message = ex.what();
        m_position = position;
        return false;
    }
    std::size_t position() const { return m_position; }

private:
    // Stores a value where the parser stands: as the root when nothing is open, at the end of the
    // innermost array, or in the slot that key() chose. The returned address lets open() make a
    // new container the innermost one.
    template <typename V>
    Json* place(V&& value) {
        if (m_stack.empty()) {
            m_root = Json(std::forward<V>(value));
            return &m_root;
        }
        Json* top = m_stack.back();
        if (top->is_array()) {
            auto& elements = top->get_ref<Json::array_t&>();
            elements.emplace_back(std::forward<V>(value));
            return &elements.back();
        }
        *m_member = Json(std::forward<V>(value));
        return m_member;
    }
    template <typename V>
    bool add(V&& value) {
        place(std::forward<V>(value));
        return true;
    }
    bool open(Json::value_t type) {
        // Level 512 still opens and level 513 stops the parse. Returning false here raises no
        // parse_error, which is why FromString asks tooDeep() first.
        if (static_cast<int>(m_stack.size()) >= DomReaderJson::kMaxDepth) {
            m_tooDeep = true;
            return false;
        }
        m_stack.push_back(place(type));
        return true;
    }
    bool close() {
        m_stack.pop_back();
        return true;
    }

    Json& m_root;
    // Innermost open container last. The pointers stay valid because a parent gets no new element
    // or member while a child inside it is open.
    std::vector<Json*> m_stack;
    Json* m_member = nullptr;
    bool m_tooDeep = false;
    std::string m_message;
    std::size_t m_position = 0;
};

// Line and column (from 1) of the bracket that opens level kMaxDepth + 1.
std::string placeOfTooDeep(std::string_view text) {
    std::size_t line = 1, column = 0;
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        ++column;
        if (c == '\n') {
            ++line;
            column = 0;
        }
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > DomReaderJson::kMaxDepth) break;
        } else if (c == ']' || c == '}') --depth;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Line and column (from 1) of the byte at a count of bytes read.
std::string placeOfByte(std::string_view text, std::size_t bytesRead) {
    std::size_t line = 1, column = 0;
    const std::size_t end = std::min(bytesRead, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        ++column;
        if (text[i] == '\n') {
            ++line;
            column = 0;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string describe(const std::wstring& path) { return ToUtf8(path); }

bool readWholeFile(const std::string& path, std::string& bytes, std::string& problem) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        problem = "cannot open the file";
        return false;
    }
    // Checked before opening, since fopen on a named pipe could block. stat follows links, so a
    // link to a regular file passes.
    if (!S_ISREG(info.st_mode)) {
        problem = "not a regular file";
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        problem = "cannot open the file";
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, got);
        // A short count means end of file or an error, which ferror tells apart below. A file of
        // exactly 65536 bytes takes a second round that reads 0.
        if (got < sizeof buffer) break;
    }
    if (std::ferror(file.get())) {
        problem = "read error";
        return false;
    }
    return true;
}

// Runs body, turning anything the library throws into false and a message.
template <typename Body>
bool guarded(std::string* error, Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        setError(error, "out of memory");
    } catch (const std::exception& ex) {
        setError(error, ex.what());
    }
    return false;
}

} // namespace

bool DomReaderJson::FromString(Dom& dom, std::string_view text, std::string* error) {
    return guarded(error, [&] {
        Json parsed;
        DomBuilder builder(parsed);
        if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
            // The place comes from one of three sources: the depth stop leaves no library message,
            // syntax errors already carry line and column, and a number out of range such as 1e999
            // has a message without them, so its byte position is converted.
            if (builder.tooDeep())
                setError(error, "parse error at " + placeOfTooDeep(text) + ": nesting deeper than " +
                                    std::to_string(kMaxDepth) + " levels");
            else if (builder.message().find(" at line ") != std::string::npos)
                setError(error, builder.message());
            else
                setError(error, "error at " + placeOfByte(text, builder.position()) + ": " + builder.message());
            return false;
        }
        DomAccess::json(dom) = std::move(parsed);
        return true;
    });
}

bool DomReaderJson::FromFilename(Dom& dom, const std::wstring& path, std::string* error) {
    const std::string name = describe(path);
    std::string bytes, problem;
    if (!readWholeFile(name, bytes, problem)) {
        setError(error, name + ": " + problem);
        return false;
    }
    std::string message;
    if (!FromString(dom, bytes, &message)) {
        setError(error, name + ": " + message);
        return false;
    }
    return true;
}

bool DomWriterJson::ToString(std::string& out, const Dom& dom, const Settings& settings, std::string* error) {
    return guarded(error, [&] {
        // Strict: a text that is not UTF-8 must not reach a file silently altered.
        out = dumpJson(DomAccess::json(dom), settings.indent, settings.lineBreak, Json::error_handler_t::strict);
        return true;
    });
}

bool DomWriterJson::ToFilename(const std::wstring& path, const Dom& dom, const Settings& settings,
                               std::string* error) {
    const std::string name = describe(path);
    std::string text;
    std::string message;
    if (!ToString(text, dom, settings, &message)) {
        setError(error, name + ": " + message);
        return false;
    }
    // Without this check the pattern would be just .XXXXXX and a file would appear in the current
    // folder.
    if (name.empty()) {
        setError(error, "empty file name");
        return false;
    }
    // In the target's folder, so the rename stays within one file system. mkstemp writes the
    // chosen name over the X characters, and rename and remove then use it.
    std::string temporary = name + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        setError(error, name + ": cannot create a temporary file beside it");
        return false;
    }
    ::fchmod(fd, 0644);
    std::FILE* file = ::fdopen(fd, "wb");
    bool written = file != nullptr;
    if (file) {
        written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // fclose flushes what is still buffered, so a full disk may show up only here. It comes
        // first in the && so that the file is closed even after a short write.
        written = (std::fclose(file) == 0) && written;
    } else {
        ::close(fd);
    }
    if (!written || std::rename(temporary.c_str(), name.c_str()) != 0) {
        std::remove(temporary.c_str());
        setError(error, name + ": write failed");
        return false;
    }
    return true;
}

} // namespace kiv
