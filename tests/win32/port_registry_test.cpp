// SPDX-License-Identifier: GPL-3.0-or-later
// ReadSerialPortNames against the real registry key, which each test fills
// with values of its own (the key's previous values are put back afterwards).
#include "window/platform/port_registry.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr const char* kKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

struct Value {
    std::string name;
    DWORD type;
    std::string data;  // raw bytes
};

// Every value of the open key, read with buffers large enough for anything.
std::vector<Value> ReadAll(HKEY key) {
    std::vector<Value> values;
    for (DWORD i = 0;; ++i) {
        std::vector<char> name(16384);
        std::vector<BYTE> data(65536);
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueA(key, i, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize) !=
            ERROR_SUCCESS) {
            break;
        }
        values.push_back({std::string(name.data(), nameSize), type,
                          std::string(reinterpret_cast<char*>(data.data()), dataSize)});
    }
    return values;
}

class PortRegistry : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(Create(), ERROR_SUCCESS) << "the SERIALCOMM key cannot be written";
        saved_ = ReadAll(key_);
        Clear();
    }

    void TearDown() override {
        if (key_ == nullptr && Create() != ERROR_SUCCESS) {
            return;
        }
        Clear();
        for (const Value& v : saved_) {
            Set(v.name, v.type, v.data);
        }
        RegCloseKey(key_);
    }

    // The key lives under HARDWARE, which holds volatile keys only.
    LONG Create() {
        return RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_VOLATILE,
                               KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    }

    void Clear() {
        for (const Value& v : ReadAll(key_)) {
            RegDeleteValueA(key_, v.name.c_str());
        }
    }

    void Set(const std::string& name, DWORD type, const std::string& data) {
        ASSERT_EQ(
            RegSetValueExA(key_, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())),
            ERROR_SUCCESS)
            << name;
    }

    // A port value as the system writes it: text with its terminating NUL.
    void SetPort(const std::string& name, const std::string& port) {
        Set(name, REG_SZ, std::string(port.c_str(), port.size() + 1));
    }

    void DeleteKey() {
        RegCloseKey(key_);
        key_ = nullptr;
        ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey), ERROR_SUCCESS);
    }

    HKEY key_ = nullptr;
    std::vector<Value> saved_;
};

TEST_F(PortRegistry, DataOfEveryValueInEnumerationOrder) {
    SetPort("\\Device\\Serial0", "COM1");
    SetPort("\\Device\\Serial1", "COM10");
    SetPort("\\Device\\VirtualSerial7", "COM2");
    SetPort("\\Device\\Empty", "");

    std::vector<std::string> expected;
    for (const Value& v : ReadAll(key_)) {
        expected.push_back(v.data.substr(0, v.data.find('\0')));
    }
    std::vector<std::string> names = {"stale"};
    ASSERT_TRUE(ReadSerialPortNames(names));
    EXPECT_EQ(names, expected);  // not sorted here: the caller sorts

    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"", "COM1", "COM10", "COM2"}));
}

TEST_F(PortRegistry, DataEndsAtFirstNulOrAtItsSize) {
    using namespace std::string_literals;
    Set("a", REG_SZ, "COM7\0junk\0"s);
    Set("b", REG_BINARY, "COM8"s);  // no terminator at all
    Set("c", REG_MULTI_SZ, "COM9\0COMX\0\0"s);

    std::vector<std::string> names;
    ASSERT_TRUE(ReadSerialPortNames(names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"COM7", "COM8", "COM9"}));
}

TEST_F(PortRegistry, NamesAndDataMustFitTheirBuffers) {
    struct Case {
        size_t nameChars;
        size_t dataChars;  // plus the terminating NUL
        bool fits;
    };
    const Case cases[] = {
        {255, 4, true},   // 255 characters and the NUL fill the 256-character buffer
        {256, 4, false},  // one more does not fit
        {4, 255, true},   // 255 bytes and the NUL fill the 256-byte buffer
        {4, 256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "name " << c.nameChars << ", data " << c.dataChars);
        Clear();
        SetPort("\\Device\\Serial0", "COM1");  // read before the long value, then dropped
        SetPort(std::string(c.nameChars, 'n'), std::string(c.dataChars, 'd'));

        std::vector<std::string> names = {"keep"};
        const bool ok = ReadSerialPortNames(names);
        EXPECT_EQ(ok, c.fits);
        if (c.fits) {
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"COM1", std::string(c.dataChars, 'd')}));
        } else {
            EXPECT_EQ(names, (std::vector<std::string>{"keep"}));
        }
    }
}

TEST_F(PortRegistry, EmptyKeyEmptiesTheList) {
    std::vector<std::string> names = {"COM3", "COM4"};
    ASSERT_TRUE(ReadSerialPortNames(names));
    EXPECT_TRUE(names.empty());
}

TEST_F(PortRegistry, MissingKeyLeavesTheListUntouched) {
    DeleteKey();
    std::vector<std::string> names = {"COM3"};
    EXPECT_FALSE(ReadSerialPortNames(names));
    EXPECT_EQ(names, (std::vector<std::string>{"COM3"}));
}

}  // namespace
