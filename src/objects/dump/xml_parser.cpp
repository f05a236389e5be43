/*
 * Streams an XML dump through expat and hands each event to an ENX_DumpXMLState, which builds the
 * database. Load creates the state, Parse feeds the file in chunks, and the static handlers reach
 * the state through Handle. An exception from the state is parked in mFailure, stops the parser
 * and is thrown again by Parse once expat has returned. How a load ends decides the cleanup:
 * Interrupt after an exception, Abandon after a document that is not well-formed.
 */
#include "objects/dump/xml_parser.h"

#include <array>
#include <new>

#include <expat.h>

#include "core/base/scope_guard.h"
#include "core/text/number_text.h"
#include "objects/dump/xml_state.h"

namespace quenlo {
namespace {

constexpr uint32_t kChunkSize = 8192;

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

/// No handler for external entities is set, so a document cannot make the parser read another file.
class ENX_DumpXMLParser final : public ENX_DumpParser {
public:
    ENX_DumpXMLParser(std::string_view path, std::string_view databasePath);

    void Load(ENX_DataBase& database) override;

private:
    static void XMLCALL StartElementHandler(void* self, const char* element, const char** attributes);
    static void XMLCALL EndElementHandler(void* self, const char* element);
    static void XMLCALL CharacterDataHandler(void* self, const char* text, int length);

    /// Runs `step` on the state. No exception may pass expat's frames, so a failure is kept for `Parse`.
    template <class Step>
    static void Handle(void* self, Step&& step) noexcept;

    bool Parse();
    xKRT_Exception DescribeError() const;

    std::unique_ptr<XML_ParserStruct, ParserDeleter> mParser;
    // Empty until Load fills it; Handle ignores events while it is.
    std::optional<ENX_DumpXMLState> mState;
    std::exception_ptr mFailure;
};

ENX_DumpXMLParser::ENX_DumpXMLParser(std::string_view path, std::string_view databasePath)
    : ENX_DumpParser(path, databasePath), mParser(XML_ParserCreate(nullptr)) {
    if (!mParser)
        throw std::bad_alloc();
    XML_SetElementHandler(mParser.get(), StartElementHandler, EndElementHandler);
    XML_SetCharacterDataHandler(mParser.get(), CharacterDataHandler);
    // The handlers get this pointer back as self, so the object must stay at its address while the
    // parser is in use.
    XML_SetUserData(mParser.get(), this);
}

void ENX_DumpXMLParser::Load(ENX_DataBase& database) {
    ENX_DumpXMLState& state = mState.emplace(database, GetDataBasePath());
    // Covers both Parse and EndDocument, so an exception from either one undoes the load through
    // Interrupt.
    ScopeGuard interrupt([&] { state.Interrupt(); });
    const bool isWellFormed = Parse();
    if (isWellFormed)
        state.EndDocument();
    // Dismissed before the error is thrown below, or Interrupt would run on top of Abandon and
    // drop the tables that Abandon keeps.
    interrupt.Dismiss();
    if (!isWellFormed) {
        state.Abandon();
        throw DescribeError();
    }
}

// False when the document is not well-formed.
bool ENX_DumpXMLParser::Parse() {
    std::array<char, kChunkSize> chunk{};
    for (uint64_t offset = 0;; offset += kChunkSize) {
        const uint32_t length = GetFile().ReadAt(chunk.data(), offset, kChunkSize);
        // A short read marks the end. A file of 20000 bytes arrives as 8192, 8192 and 3616; one of
        // exactly 16384 takes a third read of 0 bytes, which tells expat that the document is
        // complete.
        const bool isLast = length < kChunkSize;
        const XML_Status status = XML_Parse(mParser.get(), chunk.data(), static_cast<int>(length), isLast);
        // Tested before the status: stopping the parser also makes XML_Parse return an error, and
        // the failure of the state would pass for a malformed document.
        if (mFailure)
            std::rethrow_exception(mFailure);
        if (status != XML_STATUS_OK || isLast)
            return status == XML_STATUS_OK;
    }
}

xKRT_Exception ENX_DumpXMLParser::DescribeError() const {
    const XML_Error code = XML_GetErrorCode(mParser.get());
    return xKRT_Exception(static_cast<ErrorCode>(code),
                          std::string(XML_ErrorString(code)) +
                              ", line: " + IntegerText(XML_GetCurrentLineNumber(mParser.get())) +
                              ", position " + IntegerText(XML_GetCurrentColumnNumber(mParser.get())));
}

template <class Step>
void ENX_DumpXMLParser::Handle(void* self, Step&& step) noexcept {
    auto& loader = *static_cast<ENX_DumpXMLParser*>(self);
    // A stopped parser may still make a call or two.
    if (loader.mFailure || !loader.mState)
        return;
    try {
        step(*loader.mState);
    } catch (...) {
        loader.mFailure = std::current_exception();
        // XML_FALSE makes the stop final, so the parser cannot be resumed.
        XML_StopParser(loader.mParser.get(), XML_FALSE);
    }
}

void ENX_DumpXMLParser::StartElementHandler(void* self, const char* element, const char** attributes) {
    Handle(self, [&](ENX_DumpXMLState& state) {
        // Expat passes names and values in turn, ended by a null. The value of the first attribute
        // is taken whatever its name, and null stands for an element without attributes.
        state.StartElement(element, attributes[0] ? attributes[1] : nullptr);
    });
}

void ENX_DumpXMLParser::EndElementHandler(void* self, const char* element) {
    Handle(self, [&](ENX_DumpXMLState& state) { state.EndElement(element); });
}

void ENX_DumpXMLParser::CharacterDataHandler(void* self, const char* text, int length) {
    // The text has no terminating zero, and expat may deliver one run of it in several calls, so
    // AddText gets the length and appends.
    Handle(self, [&](ENX_DumpXMLState& state) { state.AddText({text, static_cast<size_t>(length)}); });
}

}  // namespace

std::unique_ptr<ENX_DumpParser> ENX_MakeXMLDumpReader(std::string_view path, std::string_view databasePath) {
    return std::make_unique<ENX_DumpXMLParser>(path, databasePath);
}

}  // namespace quenlo
