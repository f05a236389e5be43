#pragma once

namespace quenlo {

/// Makes method fields compile their formulas with `ENX_ExpressionParser`. Call it at start-up, before a
/// database is opened.
void InstallFormulaCompiler();

}  // namespace quenlo
