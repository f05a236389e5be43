// Declarations in the host's language, such as "Open(location as FolderItem) As Boolean".

#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo::standin {

/// A mistake for which the real host would refuse to compile or run the program: an unknown class or
/// member, arguments of the wrong types, a call on nil.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// How a value crosses the host interface. Arrays are objects.
enum class Kind { kVoid, kInteger, kBoolean, kSingle, kDouble, kString, kObject };

struct Type {
    Kind kind = Kind::kVoid;
    /// As declared; an array's ends in "()".
    std::string name;
};

struct Declaration {
    /// As the library wrote it.
    std::string text;
    std::string name;
    std::vector<Type> parameters;
    Type result;

    /// Whether arguments of these kinds fit the parameters.
    bool Accepts(std::span<const Kind> arguments) const;
};

/// The host's language ignores case in names.
bool SameName(std::string_view a, std::string_view b);

Type ParseType(std::string_view name);

/// Throws `Error` when the text is no declaration.
Declaration ParseDeclaration(std::string_view text);

}  // namespace quenlo::standin
