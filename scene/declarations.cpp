/*
 * Turns one declare directive into a named colour in the context's list, stored after all its
 * parts are read.
 */
#include "scene/declarations.h"

#include "scene/parse_context.h"

namespace veltra {

void ParseDeclaration(ParseContext& context) {
  Scanner& scanner = context.scanner;
  ReadString(scanner);
  if (scanner.last_string.size() > kMaxDeclarationName) {
    ParseError(scanner, " declared name longer than 67 characters");
  }
  // The name needs its own copy because the scanner keeps reading before Add takes it.
  std::string name = scanner.last_string;
  if (NextToken(scanner) != kTokenColor) ParseError(scanner, " Unkown element in declaration");
  // Plain decimals: a declaration cannot refer to another one.
  Color color;
  color.red = ReadDecimalValue(scanner);
  color.green = ReadDecimalValue(scanner);
  color.blue = ReadDecimalValue(scanner);
  context.declarations.Add(std::move(name), color);
}

}  // namespace veltra
