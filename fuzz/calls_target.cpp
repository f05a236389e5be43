// Sequences of host calls. The input is read as a program that the host's compiler would accept: it makes and
// releases objects and calls any of their members, with nil, closed and foreign objects among the arguments.
// Members are found in what the library registered, so none is left out.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <variant>

#include "fuzz/input.h"
#include "fuzz/sample.h"
#include "fuzz/targets.h"

namespace quenlo::fuzz {
namespace {

using standin::Class;
using standin::Kind;
using standin::MethodEntry;
using standin::PropertyEntry;
using standin::String;
using standin::Type;

constexpr int32_t kEdges[] = {-1,   -2,    127,   128,   255,    256,     504,       1024,     1025,
                              4096, 32767, 65535, 65536, 100000, -100000, INT32_MAX, INT32_MIN};
constexpr double kReals[] = {0,
                             -0.0,
                             1.5,
                             -1e19,
                             3e38,
                             1e308,
                             1e-320,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
constexpr std::string_view kNames[] = {"item", "owner", "word", "id", "name", "own",   "l", "st", "vc",
                                       "tx",   "total", "w",    "x",  "t",    "RecID", "a", ""};
constexpr std::string_view kValues[] = {"1",     "2",      "-1.5e10", "two words", "01/02/2003 04:05:06",
                                        "ASCII", "German", ",",       "\n"};
constexpr std::string_view kKeys[] = {"", "key", "another key"};
constexpr std::string_view kFiles[] = {
    Sandbox::kLocation, Sandbox::kLocation, Sandbox::kVolume, "other", "file", "file", "missing/file", ""};

/// Shows each call on standard error, for reading a finding.
const bool kIsTracing = std::getenv("QUENLO_FUZZ_TRACE") != nullptr;

/// A variable of the program. A typed accessor lets it name an object of another class than `declared`.
struct Variable {
    Object object;
    // Null until Keep fills the variable, and again after a release. Keep stores no nil object, so
    // CallMember can test `object` alone before it reads this.
    const Class* declared = nullptr;
};

/// The variables of one root class. New objects take the place of the oldest.
struct Family {
    std::string_view root;
    std::vector<Variable> variables;
    // Counts what was ever stored, without wrapping. Keep reduces it modulo the size to find the
    // slot, while Pick needs the plain count to know how many slots were filled.
    size_t next = 0;

    /// One of the variables that were ever given an object.
    Variable& Pick(Input& input) {
        // With 3 of 5 slots filled, byte 7 picks slot 7 % 3 = 1; once 5 or more were stored, the
        // divisor stays 5. The lower bound of 1 avoids a division by zero and yields an empty
        // variable while nothing is stored.
        return variables[input.Byte() % std::clamp<size_t>(next, 1, variables.size())];
    }
};

/// An argument, with the host value that it refers to.
struct Argument {
    uintptr_t word = 0;
    // The word is a bare handle, so the value is kept beside it until the call is over. Numbers
    // leave this empty.
    std::variant<std::monostate, String, Object> held = {};
};

// Runs one input against the host. Begin fills the families, then Step is called until the input
// ends; objects that calls return come back through Keep for later steps. The host and the input
// must outlive the program.
class Program {
public:
    Program(const standin::Host& host, Input& input) : mHost(host), mInput(input) {}

    /// Gives the variables the database, its tables, a cursor and their fields.
    void Begin(const Object& database);
    void Step();

private:
    Family& FamilyOf(const Class& type);
    void Keep(const Object& object, const Class& declared);
    void KeepWithFields(const Object& rows);

    void Construct();
    void CallGlobal();
    void CallMember(Family& family);
    void CallMethod(const MethodEntry& method, const Object* self);
    void SetProperty(const PropertyEntry& property, const Object& self);
    void Invoke(HostProcedure procedure, const std::vector<Argument>& arguments, const Type& result);

    // `member` is the name of the method or property being called; it steers MakeInteger and
    // MakeString towards values that suit it.
    Argument MakeArgument(const Type& type, std::string_view member);
    int32_t MakeInteger(std::string_view member);
    String MakeString(std::string_view member);
    Object MakeObject(const Type& type);

    const standin::Host& mHost;
    Input& mInput;
    // The order counts: Step names the families by index, Construct draws from the first three,
    // and FamilyOf takes the first match.
    std::array<Family, 4> mFamilies = {{{"QDataBase", std::vector<Variable>(2)},
                                        {"QBaseObject", std::vector<Variable>(5)},
                                        {"QCursor", std::vector<Variable>(3)},
                                        {"QField", std::vector<Variable>(64)}}};
};

void Trace(std::string_view text) {
    if (kIsTracing)
        std::fwrite(text.data(), 1, text.size(), stderr);
}

/// Tells objects apart by their addresses.
void Trace(const Object& object) {
    if (kIsTracing)
        std::fprintf(stderr, " %s@%p", object ? object.GetClass().name.c_str() : "",
                     static_cast<void*>(object.Handle()));
}

Argument Hold(const Object& object) {
    Trace(object);
    return {reinterpret_cast<uintptr_t>(object.Handle()), object};
}

// The match goes by inheritance from a root. A class outside the four roots raises a Finding
// instead of being passed over.
Family& Program::FamilyOf(const Class& type) {
    for (Family& family : mFamilies) {
        if (type.IsA(family.root))
            return family;
    }
    throw Finding(type.name + " is of no known family");
}

// The family follows from the declared class, not the object's own. A nil object takes no slot.
// Only the address of `declared` is stored, so the class must outlive the program.
void Program::Keep(const Object& object, const Class& declared) {
    if (!object)
        return;
    Trace(" ->");
    Trace(object);
    Family& family = FamilyOf(declared);
    family.variables[family.next++ % family.variables.size()] = {object, &declared};
}

void Program::KeepWithFields(const Object& rows) {
    Trace("\nKeep");
    Keep(rows, rows.GetClass());
    for (int position = 1; position <= rows.Get<int>("FieldCount"); ++position) {
        const Object field = rows.Field(position);
        Trace("\n  " + field.Get<std::string>("Name"));
        Keep(field, field.GetClass());
    }
}

void Program::Begin(const Object& database) {
    Keep(database, database.GetClass());
    for (int position = 1; position <= database.Get<int>("BaseObjectsCount"); ++position)
        KeepWithFields(database.Call<Object>("BaseObject", position));
    if (database.Get<int>("BaseObjectsCount") != 0) {
        const auto queries = SampleQueries();
        KeepWithFields(database.Call<Object>("SqlSelect", mInput.Pick(queries)));
    }
}

void Program::Step() {
    // What ends the use of many objects at once is rare, so that programs get far.
    const uint8_t choice = mInput.Byte();
    if (choice == 255) {
        CallGlobal();
    } else if (choice >= 248) {
        Variable& variable = mInput.Pick(mFamilies).Pick(mInput);
        Trace("\nRelease");
        Trace(variable.object);
        variable = {};
    } else if (choice >= 232) {
        Construct();
    } else {
        // The 232 values fall evenly on the eight entries, 29 on each, so the database gets 1/8 of
        // the member calls, tables and cursors 2/8 each, and fields 3/8.
        static constexpr size_t kFamilyOfChoice[] = {0, 1, 1, 2, 2, 3, 3, 3};
        CallMember(mFamilies[kFamilyOfChoice[choice % std::size(kFamilyOfChoice)]]);
    }
}

void Program::Construct() {
    // The lowest bit chooses between a root and any registered class, and the rest picks one: 4
    // gives 4 / 2 % 3 = 2, which is QCursor, and 5 gives classes[2] where there are more than two.
    const uint8_t choice = mInput.Byte();
    const auto& classes = mHost.Classes();
    const Class& type = choice % 2 == 0 ? mHost.GetClass(mFamilies[choice / 2 % 3].root)
                                        : classes[choice / 2 % classes.size()];
    Trace("\nNew");
    const Object object = mHost.New(type.name);
    // Stored before its constructor runs, so later steps can use the object whether or not one is
    // called. It can even become an argument of its own constructor.
    Keep(object, type);

    // The null entry stands for no constructor call. Each overload is entered three times, so with
    // two of them the call is left out for 1 of 7 entries.
    std::vector<const MethodEntry*> constructors = {nullptr};
    for (const MethodEntry& method : type.methods) {
        if (method.declaration.name == type.name)
            constructors.insert(constructors.end(), 3, &method);
    }
    if (const MethodEntry* constructor = mInput.Pick(constructors))
        CallMethod(*constructor, &object);
}

void Program::CallGlobal() {
    const MethodEntry& method = mInput.Pick(mHost.GlobalMethods());
    CallMethod(method, nullptr);
    mHost.Call("QuenloDebugOFF");
}

void Program::CallMember(Family& family) {
    // A copy, because Keep may store the call's result in this very slot while the object is still
    // in use.
    const Variable self = family.Pick(mInput);
    size_t choice = mInput.Byte();
    if (!self.object)
        return;

    // The program may also have cast the variable to the object's own class.
    const Class* const type = self.declared->superclass ? self.declared : &self.object.GetClass();
    // Counts the byte down over the members of the class and then of its superclasses, methods
    // before properties, and starts again after the top. With 3 methods and 2 properties here and
    // 10 methods above, 20 is 5 after one round and lands on the superclass's first method. The
    // chain must have a member for the count to end.
    for (const Class* owner = type;; owner = owner->superclass ? owner->superclass : type) {
        if (choice < owner->methods.size())
            return CallMethod(owner->methods[choice], &self.object);
        choice -= owner->methods.size();
        if (choice < owner->properties.size()) {
            const PropertyEntry& property = owner->properties[choice];
            if (property.setter && mInput.Byte() % 4 != 0)
                return SetProperty(property, self.object);
            Trace("\nGet " + property.name);
            return Invoke(property.getter, {Hold(self.object)}, property.type);
        }
        choice -= owner->properties.size();
    }
}

void Program::CallMethod(const MethodEntry& method, const Object* self) {
    const standin::Declaration& declaration = method.declaration;
    Trace("\n" + declaration.name);
    // The instance, if there is one, is the first argument. The vector lives until Invoke returns
    // and so keeps the held values for the whole call.
    std::vector<Argument> arguments;
    if (self)
        arguments.push_back(Hold(*self));
    for (const Type& parameter : declaration.parameters)
        arguments.push_back(MakeArgument(parameter, declaration.name));
    Invoke(method.function, arguments, declaration.result);
}

void Program::SetProperty(const PropertyEntry& property, const Object& self) {
    Trace("\nSet " + property.name);
    const Argument instance = Hold(self);
    // Reals bypass Program::Invoke, which passes integer words, whereas common calling conventions
    // put floats and doubles in other registers. The generic parameter keeps the width, since a
    // setter for a float must not be given a double. On either path the setter's second word is 0.
    const auto setReal = [&](auto value) {
        standin::detail::Invoke<void>(property.setter, instance.word, uintptr_t{0}, value);
    };
    if (property.type.kind == Kind::kSingle)
        setReal(static_cast<float>(mInput.Pick(kReals)));
    else if (property.type.kind == Kind::kDouble)
        setReal(mInput.Pick(kReals));
    else
        Invoke(property.setter, {instance, {}, MakeArgument(property.type, property.name)}, {});
}

// All other arguments are words, and the C calling convention lets a function ignore those it does not take.
void Program::Invoke(HostProcedure procedure, const std::vector<Argument>& arguments, const Type& result) {
    // Unused places stay 0, and six words are passed whatever the procedure takes. A seventh
    // argument makes at() throw instead of being dropped.
    std::array<uintptr_t, 6> words = {};
    for (size_t i = 0; i < arguments.size(); ++i)
        words.at(i) = arguments[i].word;
    const auto call = [&]<class Result>() {
        return std::apply([&](auto... word) { return standin::detail::Invoke<Result>(procedure, word...); },
                          words);
    };

    if (result.kind == Kind::kObject) {
        const auto object = call.operator()<Object>();
        // Only an object whose class has `record` set becomes a variable. It is filed under the
        // declared result type, which may differ from its own class.
        if (object && object.GetClass().record)
            Keep(object, mHost.GetClass(result.name));
    } else if (result.kind == Kind::kString) {
        call.operator()<std::string>();
    } else {
        call.operator()<void>();
    }
}

Argument Program::MakeArgument(const Type& type, std::string_view member) {
    if (type.kind == Kind::kObject)
        return Hold(MakeObject(type));
    if (type.kind == Kind::kString) {
        const String text = MakeString(member);
        Trace(text.IsNil() ? " nil" : " \"" + std::string(text.View().substr(0, 120)) + '"');
        return {reinterpret_cast<uintptr_t>(text.Handle()), text};
    }
    const int32_t number = type.kind == Kind::kBoolean ? mInput.Byte() % 2 : MakeInteger(member);
    Trace(" " + std::to_string(number));
    return {static_cast<uintptr_t>(number)};
}

/// Mostly small, as positions, types and flags are.
int32_t Program::MakeInteger(std::string_view member) {
    const uint8_t choice = mInput.Byte();
    if (choice < 96)
        return choice % 6;
    if (choice < 208)
        return choice % 32;
    // Who asks for a value of 2 GB gets it.
    const int32_t edge = mInput.Pick(kEdges);
    return edge == INT32_MAX && member.ends_with("RawData") ? 0 : edge;
}

String Program::MakeString(std::string_view member) {
    const auto pick = [&](std::span<const std::string_view> texts) { return String(mInput.Pick(texts)); };
    // Nil and raw bytes come before the tests on `member`, so they can reach every string
    // argument. What is left after those tests goes by range, such as 80 to 127 for kValues and
    // 128 to 231 for kNames.
    const uint8_t choice = mInput.Byte();
    if (choice >= 248)
        return {};
    if (choice >= 232)
        return mInput.Take(mInput.Byte() % 32);
    if (member == "SqlSelect" || member == "QCursor")
        return pick(SampleQueries());
    if (member == "SqlExecute")
        return pick(SampleStatements());
    if (member.ends_with("Encryption"))
        return pick(kKeys);
    if (member == "SetMethod" || choice < 16)
        return pick(SampleFormulas());
    // 17 is odd and 17 % 4 is 1, so it gives a run of z in steps of 300, up to 255 * 300 = 76500
    // characters; 18 gives at most 255 spaces.
    if (choice < 48)
        return std::string(size_t{mInput.Byte()} * (choice % 2 == 0 ? 1 : 300), choice % 4 < 2 ? 'z' : ' ');
    if (choice < 80)
        return "";
    return choice < 128 ? pick(kValues) : pick(kNames);
}

Object Program::MakeObject(const Type& type) {
    if (mInput.Byte() >= 240)
        return {};
    if (standin::SameName(type.name, "FolderItem"))
        return standin::FolderItem(mInput.Pick(kFiles));
    if (standin::SameName(type.name, "MemoryBlock"))
        return standin::MemoryBlock(mInput.Take(mInput.Byte() % 8));
    if (standin::SameName(type.name, "Picture"))
        return standin::Picture(SampleBitmap());
    if (type.name.ends_with("()"))
        return standin::StringArray({MakeString({}), MakeString({})});
    // The choice goes by family, not by exact class, so a parameter of a subclass may get a
    // sibling, a closed object or nil.
    return FamilyOf(mHost.GetClass(type.name)).Pick(mInput).object;
}

void RunCalls(const Sandbox& sandbox, std::string_view bytes) {
    const std::string& volume = SampleVolume(sandbox);
    Input input(bytes);
    sandbox.Run([&](Object database) {
        WriteWholeFile(Sandbox::kVolume, volume);
        if (input.Byte() % 4 != 0)
            Open(database);
        Program program(sandbox.GetHost(), input);
        // The exchange empties the local handle, so after Begin this function no longer holds the
        // database and a release by the program is not held back here.
        program.Begin(std::exchange(database, {}));
        while (!input.AtEnd())
            program.Step();
        Trace("\n");
    });
}

Seeds CallSeeds(const Sandbox& /*sandbox*/) {
    std::minstd_rand random;
    Seeds seeds(64, std::string(400, '\0'));
    for (std::string& seed : seeds) {
        for (char& byte : seed)
            byte = static_cast<char>(random());
    }
    return seeds;
}

}  // namespace

const Target kCallsTarget = {"calls", RunCalls, CallSeeds};

}  // namespace quenlo::fuzz
