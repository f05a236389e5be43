// Holds the documentation to its word: the list of members, and the examples.

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>

#include "host/fixture.h"

namespace quenlo::standin {
namespace {

std::string ReadPage(const std::string& name) {
    return ReadWholeFile(QUENLO_DOCS_PATH "/" + name);
}

// Docs rebuilds the text of the page from the tables that the library registered, so a member that
// is added, renamed or retyped fails the comparison until the page follows.
class Docs : public HostFixture {
protected:
    /// The section of the list of members for what the library registered as `type`.
    std::string Describe(const Class& type) {
        std::string text = "## " + type.name + (type.superclass ? ", a " + type.superclass->name : "");
        text += "\n\n```vb\n";
        for (const PropertyEntry& property : type.properties) {
            text += property.name + " as " + property.type.name + "  // get";
            // "keeps" is found by calling the member, not read from the registration: the getter
            // is called with the property's own type as its result, the setter with an empty type.
            text += KeepsTheError(type, property.getter, property.type) ? " keeps" : "";
            if (property.setter)
                text += KeepsTheError(type, property.setter, {}) ? ", set keeps" : ", set";
            text += '\n';
        }
        for (const MethodEntry& method : type.methods)
            text += method.declaration.text +
                    (KeepsTheError(type, method.function, method.declaration.result) ? "  // keeps\n" : "\n");
        return text + "```\n";
    }

private:
    /// Calls a member of an empty object, with zeros and nils, while an error stands.
    bool KeepsTheError(const Class& type, HostProcedure function, const Type& result) {
        // A member keeps the error if Error() still gives this number after the call. The call of
        // QuenloSetExtensions with 99 characters has to come last of the preparations, so that
        // nothing before the probed call can replace the error.
        constexpr int kStandingError = 310;
        const Object empty = host.New(type.name);
        host.Call("QuenloShutDown");
        host.Call("QuenloInit", 1);
        // A field constructor has a table to go to, and so no error of its own.
        db = host.New("QDataBase");
        host.New("QBaseObject", "t");
        host.Call("QuenloSetExtensions", std::string(99, 'x'), "", "", "");

        // Getters, setters and methods all pass through one hand-made entry, in which just the
        // function and the type of its result are filled in.
        MethodEntry member;
        member.function = function;
        member.declaration.result = result;
        // The C calling convention lets a function ignore the arguments that it does not take.
        constexpr uintptr_t kNil = 0;
        detail::InvokeMethod<void>(member, empty.Handle(), kNil, kNil, kNil, kNil, kNil);
        return Error() == kStandingError;
    }
};

TEST_F(Docs, TheListOfMembersIsWhatTheLibraryRegisters) {
    std::string registered = "## Global methods\n\n```vb\n";
    for (const MethodEntry& method : host.GlobalMethods())
        registered += method.declaration.text + '\n';
    registered += "```\n";
    for (const Class& type : host.Classes())
        registered += '\n' + Describe(type);

    const std::string page = ReadPage("host-members.md");
    // Text before the first "## " is free. From there on the page has to match to the last
    // newline, the order of registration included.
    EXPECT_EQ(page.substr(page.find("## ")), registered);
}

TEST_F(Docs, TheSessionOfStatementsHasTheOutcomesShown) {
    Create();
    // Gives the outcome in the form the page uses: "error 344" for a failure, "3" for a count, and
    // rows joined by ", " for a statement that starts with SELECT in capitals.
    const auto outcomeOf = [&](const std::string& statement) {
        if (!statement.starts_with("SELECT")) {
            const int count = db.Call<int>("SqlExecute", statement);
            return Error() != 0 ? "error " + std::to_string(Error()) : std::to_string(count);
        }
        std::string rows;
        for (const std::string& row : Query(statement))
            rows += (rows.empty() ? "" : ", ") + row;
        return rows;
    };

    const std::string page = ReadPage("statements.md");
    constexpr std::string_view kOpening = "```sql\n";
    std::istringstream session(page.substr(page.find(kOpening)).substr(kOpening.size()));
    for (std::string line; std::getline(session, line) && line != "```";) {
        const size_t comment = line.find("-- ");
        // A line such as "DELETE FROM t -- 3" runs "DELETE FROM t " and expects "3". Each line of
        // the listing needs the "-- " mark, because both halves are cut at its position.
        EXPECT_EQ(outcomeOf(line.substr(0, comment)), line.substr(comment + 3)) << line;
    }
}

// The three listings of host-classes.md, line for line.
TEST_F(Docs, TheExamplesOfTheHostClassesDoWhatTheySay) {
    Create();
    const Object notes = db.Call<Object>("CreateBaseObject", "Notes");
    const Object topic = notes.Call<Object>("CreateVarCharField", "Topic", 80, "", "");
    const Object size = notes.Call<Object>("CreateLongField", "Size", "length(Topic)");
    topic.Set("Unique", true);
    notes.Call("SetBlank");
    topic.Set("Value", "Shopping");
    notes.Call("AddRecord");
    EXPECT_EQ(size.Get<int>("Value"), 8);
    // The record still holds "Shopping", so adding it again breaks the Unique set above.
    EXPECT_EQ(ErrorOfCall(notes, "AddRecord"), 344);

    db.Call("SqlExecute", "INSERT INTO Notes VALUES (:1)", StringArray({"Bob's birthday"}));
    const Object rows = db.Call<Object>("SqlSelect", "SELECT Topic FROM Notes ORDER BY Topic");
    // In order of Topic, "Bob's birthday" comes before "Shopping", so the change falls on the
    // first row, and the export below begins with the new name.
    rows.Call<Object>("VarCharField", "Topic").Set("Value", "Ann's birthday");
    EXPECT_TRUE(rows.Call<bool>("Update"));
    rows.Call("ExportText", File("notes.txt"));
    EXPECT_EQ(ReadWholeFile(dir.Path("notes.txt")), "Ann's birthday\rShopping\r");

    db.Call("ChangeEncryption", "", "secret");
    db.Call("Close");
    db.Call("SetEncryption", "guess");
    EXPECT_EQ(ErrorOfCall(db, "Open", File()), 326);
    // The same object has to recover from the refused key: it is given the right one and opened
    // again, without a new QDataBase.
    db.Call("SetEncryption", "secret");
    EXPECT_TRUE(db.Call<bool>("Open", File()));
}

}  // namespace
}  // namespace quenlo::standin
