#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "qivcore/immutablestring.h"

namespace qivcore {
namespace utility {

// One value of a Dictionary: nothing, a string (kept as UTF-8), a boolean, an unsigned or signed
// 64-bit integer, or a double. Integers go in through the exact 64-bit types, so the caller
// chooses between signed and unsigned.
class DictionaryValue {
public:
    enum class Kind { Empty, String, Bool, Unsigned, Signed, Double };

    DictionaryValue() = default;
    DictionaryValue(const char* text) : kind_(Kind::String), text_(text ? text : "") {}
    DictionaryValue(const std::string& text) : kind_(Kind::String), text_(text) {}
    DictionaryValue(const std::wstring& text);
    DictionaryValue(const ImmutableString& text) : kind_(Kind::String), text_(text.str()) {}
    DictionaryValue(bool value) : kind_(Kind::Bool), unsigned_(value ? 1 : 0) {}
    DictionaryValue(std::uint64_t value) : kind_(Kind::Unsigned), unsigned_(value) {}
    DictionaryValue(std::int64_t value) : kind_(Kind::Signed), signed_(value) {}
    DictionaryValue(double value) : kind_(Kind::Double), double_(value) {}

    Kind GetKind() const { return kind_; }
    const std::string& GetString() const { return text_; }
    bool GetBool() const { return kind_ == Kind::Bool && unsigned_ != 0; }
    std::uint64_t GetUnsigned() const { return unsigned_; }
    std::int64_t GetSigned() const { return signed_; }
    double GetDouble() const { return double_; }
    // A readable form: the text, "true"/"false", or the number in decimal.
    std::string ToString() const;

    friend bool operator==(const DictionaryValue& a, const DictionaryValue& b);
    friend bool operator!=(const DictionaryValue& a, const DictionaryValue& b) { return !(a == b); }

private:
    Kind kind_ = Kind::Empty;
    std::string text_;
    std::uint64_t unsigned_ = 0;
    std::int64_t signed_ = 0;
    double double_ = 0.0;
};

// Keys and values in the order they were first set; setting a key again replaces its value.
class Dictionary {
public:
    using Entry = std::pair<ImmutableString, DictionaryValue>;

    Dictionary() = default;
    Dictionary(std::initializer_list<Entry> entries)
    {
        for (const auto& e : entries)
            Set(e.first, e.second);
    }

    void Set(const ImmutableString& key, const DictionaryValue& value)
    {
        for (auto& e : entries_)
            if (e.first == key) {
                e.second = value;
                return;
            }
        entries_.emplace_back(key, value);
    }
    // The value of key, or null.
    const DictionaryValue* Find(const ImmutableString& key) const
    {
        for (const auto& e : entries_)
            if (e.first == key)
                return &e.second;
        return nullptr;
    }
    bool Contains(const ImmutableString& key) const { return Find(key) != nullptr; }
    std::size_t Size() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
};

} // namespace utility
} // namespace qivcore
