// ENCODE and DECODE. They work on each whole block of 8 bytes by itself and leave a shorter tail as it is.
// The result has the length of the text and may hold any byte.

#include "core/crypto/encryption.h"
#include "sql/functions/function_table.h"

namespace quenlo {
namespace {

template <bool kDecrypt>
class CipherItem final : public ENX_Item_Func_String {
public:
    using ENX_Item_Func_String::ENX_Item_Func_String;

    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        const auto text = ReadInto(0, input, buffer);
        return EndText(buffer, text && Process(buffer.first(text->size()), input) ? text->size() : 0);
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        TextValue text = ReadValue(0, input, maxLength);
        return text && Process(*text, input) ? std::move(text) : std::nullopt;
    }

private:
    /// False, and NULL, without a key: the plain text must never pass for an enciphered one.
    bool Process(std::span<char> text, const MethodInput& input) {
        TextValue key = ReadValue(1, input);
        SetNull(!key || key->empty());
        if (IsNull())
            return false;
        if (*key != mKey) {
            mCipher = KRT_MakeEncryption(CipherKind::kBlowfish, MakeKey(*key), kDecrypt);
            mKey = std::move(*key);
        }
        mCipher->ProcessBuffer({reinterpret_cast<uint8_t*>(text.data()), text.size()});
        return true;
    }

    // Setting up a key costs as much as 521 blocks, and it is mostly the same for every record.
    std::string mKey;
    CipherPtr mCipher;
};

using ENX_Item_Func_Encode = CipherItem<false>;
using ENX_Item_Func_Decode = CipherItem<true>;

constexpr Function kFunctions[] = {
    Define<ENX_Item_Func_Decode>("DECODE", 2),
    Define<ENX_Item_Func_Encode>("ENCODE", 2),
};

}  // namespace

std::span<const Function> CipherFunctions() {
    return kFunctions;
}

}  // namespace quenlo
