#pragma once

#include "tables/database/database.h"

namespace quenlo {

/// A database of volumes only, without a catalogue: for tests that make their own tables.
class BareDataBase : public KRT_DataBase {
public:
    FieldCatalogue* GetFieldCatalogue() override { return nullptr; }
    void ChangeEncryption(const KeyPtr& /*oldKey*/, const KeyPtr& /*newKey*/) override {}
    void ReindexAll() override {}

protected:
    void CreateCatalogue(bool /*isNew*/) override {}
    void LoadFromCatalogue() override {}
    void SaveToCatalogue() override { Flush(); }
    void ReadStructure(KRT_FileStream& /*stream*/, KRT_FormatVersion /*format*/) override {}

    std::string GetOwnProperty(StorageProperty /*property*/) override { return {}; }
    void SetOwnProperty(StorageProperty /*property*/, std::string_view /*value*/) override {}
    CipherPair GetCatalogueCiphers() const override { return {}; }
    std::vector<KRT_EmbededFile*> GetCatalogueKeyedFiles() override { return {}; }
    void TakeCatalogueCiphers(const CipherPair& /*ciphers*/) override {}

    bool ConvertFrom1(bool /*readOnly*/) override { return false; }
    bool ConvertFrom12(bool /*readOnly*/) override { return false; }
    bool ConvertFrom121(bool /*readOnly*/) override { return false; }
    bool ConvertFrom124(bool /*readOnly*/) override { return false; }
    bool ConvertFrom180(bool /*readOnly*/) override { return false; }
    bool ConvertFrom186(bool /*readOnly*/) override { return false; }
    bool ConvertFrom189(bool /*readOnly*/) override { return false; }
};

}  // namespace quenlo
