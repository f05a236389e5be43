#pragma once

// The delimited text format. A record is a line, and an empty field is NULL:
//
//   field <tab> field <tab> field <CR>         nothing protects a delimiter in a value
//   "field","say ""hi""",""<CR>                with the comma, and only with it, fields are quoted

namespace quenlo {

struct Delimiters {
    static constexpr char kQuote = '"';

    char field = '\t';
    char record = '\r';

    bool IsQuoted() const { return field == ','; }
};

}  // namespace quenlo
