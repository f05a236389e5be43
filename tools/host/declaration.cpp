/*
 * Reads declarations with a cursor that only moves forward, one token at a time, and compares
 * names and argument kinds. `ParseDeclaration` takes the name, the optional parameter list and the
 * optional result in that order, and each token goes through `Peek`. Text that breaks this order
 * ends in an `Error` that quotes the whole declaration.
 */
#include "tools/host/declaration.h"

#include <algorithm>
#include <utility>

namespace quenlo::standin {
namespace {

/// Splits a declaration into words and the punctuation "(", ")" and ",".
class Tokens {
public:
    explicit Tokens(std::string_view text) : mText(text), mRest(text) {}

    /// The next token, which stays unread; empty at the end.
    std::string_view Peek() {
        // When only blanks are left the search gives `npos`, which `min` cuts to the size, so the
        // rest becomes empty.
        mRest.remove_prefix(std::min(mRest.find_first_not_of(' '), mRest.size()));
        // A delimiter at position 0 is a token itself, hence the minimum of 1: "(a as" gives "(",
        // then "a".
        return mRest.substr(0, std::max<size_t>(mRest.find_first_of(" (),"), 1));
    }

    std::string_view Next() {
        const std::string_view token = Peek();
        if (token.empty())
            Fail();
        mRest.remove_prefix(token.size());
        return token;
    }

    bool Skip(std::string_view token) {
        if (!SameName(Peek(), token))
            return false;
        mRest.remove_prefix(token.size());
        return true;
    }

    void Expect(std::string_view token) {
        if (!Skip(token))
            Fail();
    }

private:
    [[noreturn]] void Fail() const { throw Error("bad declaration: " + std::string(mText)); }

    std::string_view mText;
    std::string_view mRest;
};

// An array's "()" stands after the parameter's name but moves to its type: "names() as String"
// gives the type "String()", which is no value type and so becomes `kObject`.
Type ParseParameter(Tokens& tokens) {
    tokens.Next();
    const bool isArray = tokens.Skip("(");
    if (isArray)
        tokens.Expect(")");
    tokens.Expect("as");
    return ParseType(std::string(tokens.Next()) + (isArray ? "()" : ""));
}

}  // namespace

bool Declaration::Accepts(std::span<const Kind> arguments) const {
    // This form also compares the lengths, so a missing or extra argument is no match.
    return std::equal(parameters.begin(), parameters.end(), arguments.begin(), arguments.end(),
                      [](const Type& parameter, Kind argument) { return parameter.kind == argument; });
}

bool SameName(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

Type ParseType(std::string_view name) {
    static constexpr std::pair<std::string_view, Kind> kValueTypes[] = {
        {"Integer", Kind::kInteger}, {"Boolean", Kind::kBoolean}, {"Single", Kind::kSingle},
        {"Double", Kind::kDouble},   {"String", Kind::kString},
    };
    for (const auto& [valueType, kind] : kValueTypes) {
        if (SameName(name, valueType))
            return {kind, std::string(name)};
    }
    return {Kind::kObject, std::string(name)};
}

Declaration ParseDeclaration(std::string_view text) {
    Tokens tokens(text);
    Declaration declaration;
    declaration.text = text;
    declaration.name = tokens.Next();
    if (tokens.Skip("(") && !tokens.Skip(")")) {
        do {
            declaration.parameters.push_back(ParseParameter(tokens));
        } while (tokens.Skip(","));
        tokens.Expect(")");
    }
    if (tokens.Skip("as"))
        declaration.result = ParseType(tokens.Next());
    // `Peek` is empty only at the end, so leftover text such as a second ")" fails here.
    tokens.Expect("");
    return declaration;
}

}  // namespace quenlo::standin
