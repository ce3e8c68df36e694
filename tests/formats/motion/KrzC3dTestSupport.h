// Made C3D files for the tests: an Intel header, a parameter section of records given as bytes,
// and point data, in one byte string.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace krztest {

class C3dBytes {
public:
    static std::string Word(std::uint16_t value) { return std::string{char(value & 0xFF), char(value >> 8)}; }
    static std::string Real(float value)
    {
        char bytes[4];
        std::memcpy(bytes, &value, 4);
        return std::string(bytes, 4);
    }
    // A parameter record of group `group`: the value record holds the type byte, the dimensions in
    // file order and the data; `next` < 0 takes the record's own size.
    static std::string Parameter(const std::string& name, int group, int type, const std::vector<int>& dimensions,
                                 const std::string& data, int next = -1, const std::string& description = "")
    {
        std::string value{char(type), char(dimensions.size())};
        for (int size : dimensions) value += char(size);
        value += data;
        value += char(description.size());
        value += description;
        const int size = next >= 0 ? next : int(value.size()) + 2;
        return std::string{char(name.size()), char(group)} + name + Word(std::uint16_t(size)) + value;
    }
    static std::string Group(const std::string& name, int id)
    {
        return std::string{char(name.size()), char(-id)} + name + Word(3) + std::string(1, '\0');
    }
    static std::string Text(const std::string& name, int group, const std::string& text)
    {
        return Parameter(name, group, -1, {int(text.size())}, text);
    }
    // Texts of one width as a two-dimensional character parameter.
    static std::string Texts(const std::string& name, int group, const std::vector<std::string>& texts, int width)
    {
        std::string data;
        for (const std::string& text : texts) data += (text + std::string(width, ' ')).substr(0, width);
        return Parameter(name, group, -1, {width, int(texts.size())}, data);
    }
    static std::string Integers(const std::string& name, int group, const std::vector<int>& values)
    {
        std::string data;
        for (int value : values) data += Word(std::uint16_t(value));
        return Parameter(name, group, 2, {int(values.size())}, data);
    }

    // Header fields and the parameter records (after the section's four-byte prefix).
    int parameterBlock = 2;
    int points = 1;
    int analog = 0;
    int firstFrame = 1;
    int lastFrame = 1;
    float scale = -1.0f;
    int dataStart = 0;  // 0: the block after the parameters
    float rate = 100.0f;
    std::string records;
    std::string data;

    // An integer point: three words and the fourth's two bytes.
    static std::string IntegerPoint(int x, int y, int z, int residual = 0, int mask = 0)
    {
        return Word(std::uint16_t(x)) + Word(std::uint16_t(y)) + Word(std::uint16_t(z)) + char(residual) + char(mask);
    }
    static std::string RealPoint(float x, float y, float z, float fourth = 0.0f)
    {
        return Real(x) + Real(y) + Real(z) + Real(fourth);
    }

    std::string Build() const
    {
        std::string section = std::string{1, 0x50, 0, 84} + records + std::string(2, '\0');
        const int blocks = int((section.size() + 511) / 512);
        section.resize(std::size_t(blocks) * 512, '\0');
        section[2] = char(blocks);
        const int start = dataStart != 0 ? dataStart : parameterBlock + blocks;
        std::string header = std::string{char(parameterBlock), 0x50} + Word(std::uint16_t(points)) +
                             Word(std::uint16_t(analog)) + Word(std::uint16_t(firstFrame)) +
                             Word(std::uint16_t(lastFrame)) + Word(0) + Real(scale) + Word(std::uint16_t(start)) +
                             Word(1) + Real(rate);
        header.resize(512, '\0');
        std::string file = header;
        file.resize(std::size_t(parameterBlock - 1) * 512, '\0');
        file += section;
        file.resize(std::size_t(start - 1) * 512, '\0');
        return file + data;
    }
};

} // namespace krztest
