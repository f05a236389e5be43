#include <tuple>
#include <typeinfo>

#include "core/text/language.h"
#include "core/volume/file_stream.h"
#include "fields/base/type_names.h"
#include "fields/blob/text_field.h"
#include "fields/column_fixture.h"
#include "fields/string/string_field.h"

namespace quenlo {
namespace {

using enum FieldType;
using enum CompareOperator;

class BaseFieldTest : public ColumnTest {
protected:
    void ChangeType(FieldType type) {
        std::unique_ptr<KRT_BaseField> field = KRT_MakeField("f", type);
        field->ConvertFrom(Field(), true);
        field->TakeOver(Field());
        mTable->ReplaceField(Field(), std::move(field));
        Field().SaveProperties();
        Field().FinishConversion();
    }
};

TEST_F(BaseFieldTest, TheOtherTypesStoreTheirBytesAsTheVolumeAsks) {
    const struct {
        FieldType type;
        const char* given;
        const char* value;
        uint64_t at;  // In the file that holds the bytes.
        std::string_view little, big;
    } cases[] = {
        {kBoolean, "1", "1", 0, "\x01", "\x01"},
        {kString, "a\xC3\xA9", "a\xE9", 0, "a\xE9", "a\x8E"},
        {kVarChar, "a\xC3\xA9", "a\xE9", 2048, "a\xE9", "a\x8E"},
        {kText, "a\xE9", "a\xE9", 1056, "a\xE9", "a\x8E"},
        {kFixedBinary, "E9", "E9", 0, {"\1\0\xE9", 3}, {"\0\1\xE9", 3}},
        {kVarBinary, "E9", "E9", 2048, "\xE9", "\xE9"},
        {kBLOB, "E9", "E9", 1056, "\xE9", "\xE9"},
    };
    for (const auto& c : cases) {
        for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
            SCOPED_TRACE(KRT_TypeCodeToName(c.type));
            Create(c.type, FieldFlag::kNullable, {c.given, kNull}, order);
            Reopen();
            EXPECT_EQ(Stored(), (Texts{c.value, c.type == kBoolean ? "0" : kNull}));
            std::string bytes(c.little.size(), 0);
            KRT_EmbededFile& file = IsBlobType(c.type) ? *Field().GetSecondFile() : *Field().GetValueFile();
            file.ReadFrom(c.at, bytes.data(), static_cast<uint32_t>(bytes.size()));
            EXPECT_EQ(bytes, order == ByteOrder::kBigEndian ? c.big : c.little);
        }
    }
}

TEST_F(BaseFieldTest, ARefusedUniqueLeavesFlagsIndexAndCatalogueAsTheyWere) {
    Create(kLong, FieldFlag::kIndexed, {"5", "5"});
    EXPECT_EQ(ErrorOf([&] { Field().SetFlags(FieldFlag::kUnique, true); }), ErrorCode::kFieldIsUnique);
    Add("5");
    Reopen();
    EXPECT_EQ(Field().GetFlags(), FieldFlag::kIndexed | FieldFlag::kStored);
    EXPECT_EQ(Where(kEqual, "5"), (Records{1, 2, 3}));
}

TEST_F(BaseFieldTest, NullableCanBeSetAndClearedThroughACopy) {
    Create(kLong, FieldFlag::kIndexed, Texts(20, "7"));
    for (RecID record = 1; record < 20; ++record)
        Delete(record);
    KRT_CloneField(Field())->SetFlags(FieldFlag::kNullable, true);
    EXPECT_EQ(Where(kIsNotNull), Records{20});
    Add(kNull);
    Reopen();
    EXPECT_EQ(Where(kIsNull), Records{1});
    EXPECT_EQ(Where(kEqual, "0"), Records{});
    EXPECT_EQ(Where(kNotEqual, "7"), Records{1});

    KRT_CloneField(Field())->ClearFlags(FieldFlag::kNullable, true);
    EXPECT_EQ(Where(kEqual, "0"), Records{1});
}

TEST_F(BaseFieldTest, AnIndexBuildLeavesAPendingEditAlone) {
    Texts values;
    for (int i = 0; i < 9000; ++i)
        values.push_back(i % 3000 == 2999 ? kNull : std::to_string(i));
    Create(kLong, FieldFlag::kNullable, values);
    mTable->GoTo(1);
    Field().Set<int32_t>(8500);
    EXPECT_EQ(Where(kEqual, "8500"), Records{8501});
    mTable->UpdateRecord(false);
    EXPECT_EQ(Where(kEqual, "8500"), (Records{1, 8501}));
    EXPECT_EQ(Where(kEqual, "0"), Records{});
}

TEST_F(BaseFieldTest, ATypeChangeKeepsValuesAndNulls) {
    for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
        mTableKey = MakeKey("secret");
        Create(kLong, FieldFlag::kNullable | FieldFlag::kIndexed, {"-5", "9", kNull, "300"}, order);
        Delete(2);
        for (const FieldType type : {kDouble, kVarChar, kText, kString, kMedium}) {
            SCOPED_TRACE(KRT_TypeCodeToName(type));
            ChangeType(type);
            EXPECT_EQ(Where(kEqual, "300"), Records{4});
            Reopen();
            EXPECT_EQ(Stored(), (Texts{"-5", kNull, "300"}));
            EXPECT_TRUE(IsSound());
        }
        ChangeType(kBoolean);
        EXPECT_EQ(Field().GetNullMap(), nullptr);
        ChangeType(kShort);
        Reopen();
        EXPECT_EQ(Stored(), (Texts{"1", "0", "1"}));
    }
}

TEST_F(BaseFieldTest, AFailedConversionKeepsTheOldFiles) {
    Create(kLong, 0, {"1", "2", "3"});
    Field().GetValueFile()->SetLength(8);
    EXPECT_EQ(ErrorOf([&] { ChangeType(kDouble); }), ErrorCode::kEndOfFile);
    EXPECT_EQ(StoredBytes(8), "0100000002000000");
    EXPECT_FALSE(
        KRT_EmbededFile(mDataBase.GetDataVolume(), 1, MakeKindWord(FileKind::kTemporaryCopy, 1)).Exists());

    std::string report;
    EXPECT_FALSE(Field().Diagnose(report, true));
    EXPECT_EQ(report,
              "-----> Field: \"f\" of type Long\nProblems found!\n\n"
              "(!) Table has 3 physical records but field has 2\n\n\n");
}

TEST_F(BaseFieldTest, AColumnWithItsOwnKeyIsLockedUntilItIsGiven) {
    constexpr ErrorCode kWrongKey = ErrorCode::kWrongEncryptionKey;
    mTableKey = MakeKey("table");
    Create(kLong, FieldFlag::kIndexed, {"1", "2"});
    EXPECT_EQ(ErrorOf([&] { Field().UseEncryptionKey(MakeKey("other")); }), kWrongKey);
    EXPECT_EQ(ErrorOf([&] { Field().ChangeEncryptionKey(nullptr, MakeKey("own")); }), kWrongKey);
    Field().ChangeEncryptionKey(mTableKey, MakeKey("own"));

    Reopen();
    EXPECT_EQ(ErrorOf([&] { Stored(); }), kWrongKey);
    EXPECT_EQ(ErrorOf([&] { Where(kEqual, "2"); }), kWrongKey);
    EXPECT_FALSE(Field().ReEncrypt(MakeCipherPair(mTableKey).decryptor, {}));
    EXPECT_EQ(ErrorOf([&] { Field().UseEncryptionKey(mTableKey); }), kWrongKey);
    Field().UseEncryptionKey(MakeKey("own"));
    Field().InheritEncryption();
    EXPECT_EQ(Where(kEqual, "2"), Records{2});

    Field().ChangeEncryptionKey(MakeKey("own"), nullptr);
    Reopen();
    EXPECT_EQ(Stored(), (Texts{"1", "2"}));
    EXPECT_TRUE(IsSound());
}

TEST_F(BaseFieldTest, TheIndexOfALockedColumnStaysAsItIs) {
    Create(kString, FieldFlag::kIndexed | FieldFlag::kNullable, {"a b", "c"});
    Field().ChangeEncryptionKey(nullptr, MakeKey("own"));
    Reopen();
    const struct {
        const char* change;
        void (KRT_BaseField::*apply)(FieldFlags, bool);
        FieldFlags flags;
    } cases[] = {{"not indexed", &KRT_BaseField::ClearFlags, FieldFlag::kIndexed},
                 {"by words", &KRT_BaseField::SetFlags, FieldFlag::kByWords},
                 {"unique", &KRT_BaseField::SetFlags, FieldFlag::kUnique},
                 {"not nullable", &KRT_BaseField::ClearFlags, FieldFlag::kNullable}};
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf([&] { (Field().*c.apply)(c.flags, true); }), ErrorCode::kWrongEncryptionKey)
            << c.change;
    const FieldFlags flags = FieldFlag::kIndexed | FieldFlag::kNullable | FieldFlag::kStored;
    EXPECT_EQ(Field().GetFlags(), flags);

    Reopen();
    Field().UseEncryptionKey(MakeKey("own"));
    EXPECT_EQ(Field().GetFlags(), flags);
    EXPECT_EQ(Where(kEqual, "c"), Records{2});
}

TEST_F(BaseFieldTest, ARefusedRenameLeavesEveryFileWhereItWas) {
    Create(kLong, FieldFlag::kNullable, {"1", kNull});
    KRT_EmbededFile(mDataBase.GetDataVolume(), 1, MakeKindWord(FileKind::kNullMap, 2)).Create();
    EXPECT_EQ(ErrorOf([&] { Field().SetPosition(2); }), ErrorCode::kField);
    Reopen();
    EXPECT_EQ(Stored(), (Texts{"1", kNull}));
}

TEST_F(BaseFieldTest, ACopyOfEachTypeLeavesTheColumnsSettingsAndReadsItsValues) {
    // Settings that no new column of its class starts with, so that a copy which wrote its defaults into the
    // column it shares would show.
    const auto giveOwnSettings = [](KRT_BaseField& field) {
        if (auto* const text = dynamic_cast<BF_STRING*>(&field)) {
            text->SetMaxLength(50, false);
            text->SetLanguageByName("French", false);
        }
        if (auto* const text = dynamic_cast<BF_TEXT*>(&field))
            text->SetLanguageByName("French", false);
        if (auto* const blob = dynamic_cast<BF_BLOB*>(&field)) {
            blob->SetFlags(FieldFlag::kCompressed, false);
            blob->SetSegmentSize(512, false);
        }
    };
    const auto settingsOf = [](const KRT_BaseField& field) {
        const TypeSettings& settings = field.GetSettings();
        return std::tuple(field.GetFlags(), settings.maxLength, settings.language, settings.segmentSize,
                          settings.compressor.get(), field.GetValueSize());
    };
    for (const FieldTypeInfo& info : kFieldTypes) {
        if (!KRT_MakeField("", info.type))
            continue;
        SCOPED_TRACE(info.name);
        Create(info.type, FieldFlag::kNullable, {});
        giveOwnSettings(Field());
        const char* const given =
            IsBlobType(info.type) || info.type == kFixedBinary || info.type == kVarBinary ? "E9"
            : info.type == kString || info.type == kVarChar                               ? "abc"
                                                                                          : "1";
        Add(given);
        Add(kNull);
        const auto settings = settingsOf(Field());

        for (const auto& copy : {Field().MakeCopy(), KRT_CloneField(Field())}) {
            EXPECT_TRUE(copy->IsSameColumn(Field()));
            EXPECT_EQ(typeid(*copy), typeid(Field()));
            EXPECT_EQ(copy->GetTable(), &*mTable);
            EXPECT_EQ(settingsOf(*copy), settings);
            for (const RecID record : {1U, 2U}) {
                copy->LoadRecord(record);
                Field().LoadRecord(record);
                EXPECT_EQ(copy->GetValueAsString(), Field().GetValueAsString());
            }
        }
        EXPECT_EQ(settingsOf(Field()), settings);
    }
}

TEST_F(BaseFieldTest, TheStructureStreamCarriesFlagsAndFormula) {
    Create(kLong, 0, {}, ByteOrder::kBigEndian);
    KRT_FileStream stream(mDataBase.GetDataVolume(), 9, MakeKindWord(FileKind::kStructure));
    stream.Create();
    stream.Open();
    const auto written = KRT_MakeField("m", kShort);
    written->SetFlags(FieldFlag::kUnique, false);
    written->SetMethodText("a*2", false, false);
    written->WriteToStream(stream);
    stream.PutString("odd");
    stream.Put<uint8_t>(11);
    EXPECT_EQ(stream.ReadNumber<uint64_t>(0), 0x000000016D040407U);

    stream.SetPosition(0);
    EXPECT_EQ(KRT_BaseField::CreateFromStream(stream, 0x180)->GetMethodText(), "a*2");
    EXPECT_EQ(ErrorOf([&] { KRT_BaseField::CreateFromStream(stream, 0x180); }), ErrorCode::kCantReadDomain);
    stream.SetPosition(0);
    EXPECT_EQ(KRT_BaseField::CreateFromStream(stream, 0x17F)->GetValueAsString(), std::nullopt);
    EXPECT_EQ(stream.GetPosition(), 8U);
}

TEST_F(BaseFieldTest, EachFormatOfTheStructureStreamCarriesTheSettingsOfItsTime) {
    const struct {
        FieldType type;
        uint32_t format;
        std::string_view settings;
        uint32_t size;  // The maximum length or the segment size.
    } cases[] = {{kString, 0x1, "\x28", 40},
                 {kVarChar, 0x121, "\x28\xFF\xFF", 40},
                 {kFixedBinary, 0x124, "\x01\x02\xFF\xFF", 0x102},
                 {kBLOB, 0x121, "", 1024},
                 {kText, 0x124, "\x01\x02\x03\x04\xFF\xFF", 0x1020304}};
    for (const auto& c : cases) {
        Create(kLong, 0, {}, ByteOrder::kBigEndian);
        KRT_FileStream stream(mDataBase.GetDataVolume(), 9, MakeKindWord(FileKind::kStructure));
        stream.Create();
        stream.Open();
        stream.PutString("f");
        stream.Put(static_cast<uint8_t>(c.type));
        stream.Put(FieldFlag::kStored);
        stream.Write(c.settings.data(), static_cast<uint32_t>(c.settings.size()));
        const uint64_t end = stream.GetPosition();

        stream.SetPosition(0);
        const auto field = KRT_BaseField::CreateFromStream(stream, c.format);
        EXPECT_EQ(field->GetSettings().maxLength + field->GetSettings().segmentSize, c.size);
        EXPECT_EQ(stream.GetPosition(), end);
        if (c.format < 0x124)
            continue;
        field->WriteToStream(stream);
        EXPECT_EQ(stream.GetPosition(), 2 * end);
        EXPECT_EQ(stream.ReadNumber<uint64_t>(2 * end - 8), stream.ReadNumber<uint64_t>(end - 8));
    }
}

TEST_F(BaseFieldTest, KeysFallIntoTheBucketsThatStoredIndexesUse) {
    const struct {
        FieldType type;
        const char* value;
        uint8_t bucket;
    } cases[] = {{kShort, "-1", 0x7F},      {kUShort, "65535", 0xFF},   {kMedium, "1179648", 0x92},
                 {kUMedium, "16777215", 0}, {kLong, "301989888", 0x92}, {kULong, "301989888", 0x12},
                 {kDate, "1/1/2000", 0x80}, {kDouble, "-1", 0}};
    for (const auto& c : cases) {
        const auto field = KRT_MakeField("f", c.type);
        field->SetValueFromText(c.value);
        EXPECT_EQ(field->GetKeyBucket(field->GetBuffer()), c.bucket) << c.value;
    }
}

}  // namespace
}  // namespace quenlo
