#include "script/parser.h"

#include <algorithm>
#include <utility>

#include "script/lexer.h"
#include "script/script_error.h"

namespace tarnwick::script {

namespace {

struct Line {
  int number = 0;
  std::string text;  // as written, without the line break
  std::vector<Token> tokens;
};

// Words with a meaning of their own: they cannot name a variable.
constexpr std::string_view kKeywords[] = {
    "put",   "set",    "global", "if",    "then",  "else",  "end",  "repeat", "with",
    "while", "exit",   "to",     "and",   "or",    "not",   "mod",  "down",   "new",
    "xtra",  "return", "tab",    "quote", "space", "empty", "void", "true",   "false"};

bool IsKeyword(std::string_view folded) {
  return std::find(std::begin(kKeywords), std::end(kKeywords), folded) != std::end(kKeywords);
}

// Named constants and their values.
bool ConstantValue(std::string_view folded, Value* value) {
  if (folded == "return") {
    *value = Value::String("\r");
  } else if (folded == "tab") {
    *value = Value::String("\t");
  } else if (folded == "quote") {
    *value = Value::String("\"");
  } else if (folded == "space") {
    *value = Value::String(" ");
  } else if (folded == "empty") {
    *value = Value::String("");
  } else if (folded == "void") {
    *value = Value();
  } else if (folded == "true") {
    *value = Value::Integer(1);
  } else if (folded == "false") {
    *value = Value::Integer(0);
  } else {
    return false;
  }
  return true;
}

std::string Plural(int count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// Parses the expression grammar over the tokens of one line.
class ExpressionParser {
 public:
  ExpressionParser(const std::vector<Token>& tokens, size_t start, int line,
                   const MessageTable& table)
      : tokens_(tokens), pos_(start), line_(line), table_(table) {}

  size_t position() const { return pos_; }
  const Token& Peek() const { return tokens_[pos_]; }
  bool AtEnd() const { return Peek().kind == TokenKind::kEnd; }
  bool PeekWord(std::string_view word) const {
    return Peek().kind == TokenKind::kName && Peek().folded == word;
  }

  ExprPtr Parse() {
    NestingGuard guard(this);
    return ParseOr();
  }

  [[noreturn]] void Fail(std::string message) const {
    throw ScriptError{line_, std::move(message)};
  }

 private:
  struct NestingGuard {
    explicit NestingGuard(ExpressionParser* parser) : parser(parser) {
      if (++parser->nesting_ > kMaxNesting) {
        parser->Fail("expression nested too deeply (more than " + std::to_string(kMaxNesting) +
                     " levels)");
      }
    }
    ~NestingGuard() { --parser->nesting_; }
    ExpressionParser* parser;
  };

  bool PeekSymbol(std::string_view symbol) const {
    return Peek().kind == TokenKind::kSymbol && Peek().text == symbol;
  }

  ExprPtr NewNode(ExprKind kind) {
    auto node = std::make_unique<Expr>();
    node->kind = kind;
    node->line = line_;
    return node;
  }

  // Fixes the node's depth from its operands; a tree deeper than the limit would take the
  // evaluator's stack with it.
  ExprPtr Finish(ExprPtr node) {
    int depth = 0;
    for (const ExprPtr& operand : node->operands)
      depth = std::max(depth, operand->depth);
    node->depth = depth + 1;
    if (node->depth > kMaxExpressionDepth) {
      Fail("expression nested too deeply (more than " + std::to_string(kMaxExpressionDepth) +
           " levels)");
    }
    return node;
  }

  ExprPtr Binary(BinaryOp op, ExprPtr left, ExprPtr right) {
    ExprPtr node = NewNode(ExprKind::kBinary);
    node->op = op;
    node->operands.push_back(std::move(left));
    node->operands.push_back(std::move(right));
    return Finish(std::move(node));
  }

  ExprPtr ParseOr() {
    ExprPtr left = ParseAnd();
    while (PeekWord("or")) {
      ++pos_;
      left = Binary(BinaryOp::kOr, std::move(left), ParseAnd());
    }
    return left;
  }

  ExprPtr ParseAnd() {
    ExprPtr left = ParseNot();
    while (PeekWord("and")) {
      ++pos_;
      left = Binary(BinaryOp::kAnd, std::move(left), ParseNot());
    }
    return left;
  }

  ExprPtr ParseNot() {
    if (!PeekWord("not")) return ParseComparison();
    NestingGuard guard(this);
    ++pos_;
    ExprPtr node = NewNode(ExprKind::kNot);
    node->operands.push_back(ParseNot());
    return Finish(std::move(node));
  }

  ExprPtr ParseComparison() {
    static const std::pair<const char*, BinaryOp> kOps[] = {
        {"=", BinaryOp::kEq}, {"<>", BinaryOp::kNe}, {"<", BinaryOp::kLt},
        {">", BinaryOp::kGt}, {"<=", BinaryOp::kLe}, {">=", BinaryOp::kGe}};
    ExprPtr left = ParseConcat();
    for (;;) {
      const BinaryOp* op = nullptr;
      for (const auto& [text, code] : kOps) {
        if (PeekSymbol(text)) op = &code;
      }
      if (op == nullptr) return left;
      ++pos_;
      left = Binary(*op, std::move(left), ParseConcat());
    }
  }

  ExprPtr ParseConcat() {
    ExprPtr left = ParseAdditive();
    for (;;) {
      BinaryOp op;
      if (PeekSymbol("&")) {
        op = BinaryOp::kConcat;
      } else if (PeekSymbol("&&")) {
        op = BinaryOp::kConcatSpace;
      } else {
        return left;
      }
      ++pos_;
      left = Binary(op, std::move(left), ParseAdditive());
    }
  }

  ExprPtr ParseAdditive() {
    ExprPtr left = ParseMultiplicative();
    for (;;) {
      BinaryOp op;
      if (PeekSymbol("+")) {
        op = BinaryOp::kAdd;
      } else if (PeekSymbol("-")) {
        op = BinaryOp::kSub;
      } else {
        return left;
      }
      ++pos_;
      left = Binary(op, std::move(left), ParseMultiplicative());
    }
  }

  ExprPtr ParseMultiplicative() {
    ExprPtr left = ParseUnary();
    for (;;) {
      BinaryOp op;
      if (PeekSymbol("*")) {
        op = BinaryOp::kMul;
      } else if (PeekSymbol("/")) {
        op = BinaryOp::kDiv;
      } else if (PeekWord("mod")) {
        op = BinaryOp::kMod;
      } else {
        return left;
      }
      ++pos_;
      left = Binary(op, std::move(left), ParseUnary());
    }
  }

  ExprPtr ParseUnary() {
    if (!PeekSymbol("-")) return ParsePostfix();
    NestingGuard guard(this);
    ++pos_;
    // A minus before a number literal is part of the literal, which is what lets
    // -2147483648 be written at all.
    if (Peek().kind == TokenKind::kInteger) {
      ExprPtr node = NewNode(ExprKind::kLiteral);
      node->literal = Value::Integer(static_cast<int32_t>(-Peek().integer));
      ++pos_;
      return node;
    }
    if (Peek().kind == TokenKind::kFloat) {
      ExprPtr node = NewNode(ExprKind::kLiteral);
      node->literal = Value::Float(-Peek().real);
      ++pos_;
      return node;
    }
    ExprPtr node = NewNode(ExprKind::kNegate);
    node->operands.push_back(ParseUnary());
    return Finish(std::move(node));
  }

  // A value followed by any number of list positions: names[2], rows[i][1].
  ExprPtr ParsePostfix() {
    ExprPtr value = ParsePrimary();
    while (PeekSymbol("[")) {
      NestingGuard guard(this);
      ++pos_;
      ExprPtr node = NewNode(ExprKind::kIndex);
      node->operands.push_back(std::move(value));
      node->operands.push_back(Parse());
      Expect("]", "to close the list position '['");
      value = Finish(std::move(node));
    }
    return value;
  }

  void Expect(std::string_view symbol, const std::string& context) {
    if (!PeekSymbol(symbol)) {
      Fail("expected '" + std::string(symbol) + "' " + context + ", found " +
           DescribeToken(Peek()));
    }
    ++pos_;
  }

  ExprPtr ParsePrimary() {
    const Token& token = Peek();
    switch (token.kind) {
      case TokenKind::kInteger: {
        if (token.integer > 2147483647) {
          Fail("integer " + token.text + " is too large (integers are 32-bit: at most 2147483647)");
        }
        ExprPtr node = NewNode(ExprKind::kLiteral);
        node->literal = Value::Integer(static_cast<int32_t>(token.integer));
        ++pos_;
        return node;
      }
      case TokenKind::kFloat: {
        ExprPtr node = NewNode(ExprKind::kLiteral);
        node->literal = Value::Float(token.real);
        ++pos_;
        return node;
      }
      case TokenKind::kString: {
        ExprPtr node = NewNode(ExprKind::kLiteral);
        node->literal = Value::String(token.text);
        ++pos_;
        return node;
      }
      case TokenKind::kName:
        return ParseName();
      case TokenKind::kSymbol:
        if (token.text == "(") {
          ++pos_;
          ExprPtr inner = Parse();
          Expect(")", "to close '('");
          return inner;
        }
        if (token.text == "[") return ParseList();
        break;
      case TokenKind::kEnd:
        break;
    }
    Fail("expected a value, found " + DescribeToken(token));
  }

  ExprPtr ParseList() {
    ++pos_;  // '['
    ExprPtr node = NewNode(ExprKind::kList);
    if (!PeekSymbol("]")) {
      for (;;) {
        node->operands.push_back(Parse());
        if (PeekSymbol("]")) break;
        Expect(",", "or ']' in the list");
      }
    }
    ++pos_;  // ']'
    return Finish(std::move(node));
  }

  ExprPtr ParseName() {
    const Token& token = Peek();
    bool isCall = tokens_[pos_ + 1].kind == TokenKind::kSymbol && tokens_[pos_ + 1].text == "(";
    Value constant;
    if (ConstantValue(token.folded, &constant)) {
      ExprPtr node = NewNode(ExprKind::kLiteral);
      node->literal = std::move(constant);
      ++pos_;
      return node;
    }
    if (token.folded == "new") return ParseNewXtra();
    if (token.folded == "the") {
      if (ExprPtr property = ParseThe()) return property;
    }
    if (!isCall) {
      if (ExprPtr chunk = TryParseChunk()) return chunk;
    }
    if (isCall) return ParseCall();
    if (IsKeyword(token.folded)) Fail("expected a value, found the keyword '" + token.text + "'");
    ExprPtr node = NewNode(ExprKind::kVariable);
    node->name = token.text;
    ++pos_;
    return node;
  }

  static bool ChunkWord(std::string_view folded, ChunkKind* kind) {
    static const std::pair<const char*, ChunkKind> kWords[] = {{"item", ChunkKind::kItem},
                                                               {"word", ChunkKind::kWord},
                                                               {"line", ChunkKind::kLine},
                                                               {"char", ChunkKind::kChar}};
    for (const auto& [word, value] : kWords) {
      if (folded == word) {
        *kind = value;
        return true;
      }
    }
    return false;
  }

  // `item N of TEXT` (and word, line, char). The chunk words are no keywords, so that scripts
  // may keep variables named `line` or `item`: the chunk form is taken only when it reads
  // whole, up to its `of`; otherwise the word is a variable.
  ExprPtr TryParseChunk() {
    ChunkKind kind;
    if (!ChunkWord(Peek().folded, &kind)) return nullptr;
    size_t start = pos_;
    ExprPtr position;
    try {
      ++pos_;
      bool startsValue = Peek().kind != TokenKind::kSymbol || Peek().text == "(" ||
                         Peek().text == "[" || Peek().text == "-";
      if (AtEnd() || !startsValue) {
        pos_ = start;
        return nullptr;
      }
      position = ParseAdditive();
    } catch (const ScriptError&) {
      pos_ = start;
      return nullptr;
    }
    if (!PeekWord("of")) {
      pos_ = start;
      return nullptr;
    }
    ++pos_;
    NestingGuard guard(this);
    ExprPtr node = NewNode(ExprKind::kChunk);
    node->chunk = kind;
    node->operands.push_back(std::move(position));
    node->operands.push_back(ParseUnary());
    return Finish(std::move(node));
  }

  // `the itemDelimiter`, `the number of items in TEXT` (words, lines, chars); null when the
  // word after `the` is neither, so that `the` stays usable as a name.
  ExprPtr ParseThe() {
    const Token& next = tokens_[pos_ + 1];
    if (next.kind != TokenKind::kName) return nullptr;
    if (next.folded == "itemdelimiter") {
      pos_ += 2;
      return NewNode(ExprKind::kItemDelimiter);
    }
    if (next.folded != "number" || tokens_[pos_ + 2].kind != TokenKind::kName ||
        tokens_[pos_ + 2].folded != "of") {
      return nullptr;
    }
    pos_ += 3;
    static const std::pair<const char*, ChunkKind> kPlurals[] = {{"items", ChunkKind::kItem},
                                                                 {"words", ChunkKind::kWord},
                                                                 {"lines", ChunkKind::kLine},
                                                                 {"chars", ChunkKind::kChar}};
    const ChunkKind* kind = nullptr;
    for (const auto& [word, value] : kPlurals) {
      if (PeekWord(word)) kind = &value;
    }
    if (kind == nullptr) {
      Fail("expected items, words, lines or chars after 'the number of', found " +
           DescribeToken(Peek()));
    }
    ++pos_;
    if (!PeekWord("in") && !PeekWord("of")) {
      Fail("expected 'in' after 'the number of " + tokens_[pos_ - 1].text + "', found " +
           DescribeToken(Peek()));
    }
    ++pos_;
    NestingGuard guard(this);
    ExprPtr node = NewNode(ExprKind::kChunkCount);
    node->chunk = *kind;
    node->operands.push_back(ParseUnary());
    return Finish(std::move(node));
  }

  ExprPtr ParseNewXtra() {
    const std::string& xtra = table_.xtraName;
    ++pos_;  // 'new'
    Expect("(", "after 'new' (write new(xtra \"" + xtra + "\"))");
    if (!PeekWord("xtra")) {
      Fail("expected xtra \"" + xtra + "\" inside new(...), found " + DescribeToken(Peek()));
    }
    ++pos_;
    if (Peek().kind != TokenKind::kString) {
      Fail("expected the xtra's name as a string after 'xtra', found " + DescribeToken(Peek()));
    }
    if (!SameName(Peek().text, xtra)) {
      Fail("unknown xtra \"" + Peek().text + "\" (the only xtra is \"" + xtra + "\")");
    }
    ++pos_;
    Expect(")", "to close new(xtra \"" + xtra + "\"");
    return NewNode(ExprKind::kNewXtra);
  }

  ExprPtr ParseCall() {
    const Token& nameToken = Peek();
    const Builtin* builtin = FindBuiltin(nameToken.folded);
    const MessageHandler* handler = builtin == nullptr ? table_.Find(nameToken.text) : nullptr;
    if (builtin == nullptr && handler == nullptr) {
      if (IsKeyword(nameToken.folded)) {
        Fail("expected a value, found the keyword '" + nameToken.text + "'");
      }
      Fail("unknown function '" + nameToken.text + "'");
    }
    pos_ += 2;  // name '('
    ExprPtr node = NewNode(builtin != nullptr ? ExprKind::kCall : ExprKind::kXtraCall);
    node->builtin = builtin;
    node->handler = handler;
    node->name = builtin != nullptr ? std::string(builtin->name) : handler->name;
    if (!PeekSymbol(")")) {
      for (;;) {
        node->operands.push_back(Parse());
        if (PeekSymbol(")")) break;
        Expect(",", "or ')' in the arguments of '" + node->name + "'");
      }
    }
    ++pos_;  // ')'
    int count = static_cast<int>(node->operands.size());
    int minArgs = builtin != nullptr ? builtin->minArgs : handler->minArgs;
    int maxArgs = builtin != nullptr ? builtin->maxArgs : handler->maxArgs;
    if (count < minArgs || (maxArgs >= 0 && count > maxArgs)) {
      std::string what = handler != nullptr && !handler->global
                             ? table_.xtraName + " object method '"
                             : std::string("function '");
      std::string takes = maxArgs == minArgs ? "' takes " : "' takes at least ";
      Fail(what + node->name + takes + Plural(minArgs, "argument") + " (got " +
           std::to_string(count) + ")");
    }
    return Finish(std::move(node));
  }

  const std::vector<Token>& tokens_;
  size_t pos_;
  int line_;
  const MessageTable& table_;
  int nesting_ = 0;
};

// Parses the statements of a script, line by line.
class StatementParser {
 public:
  StatementParser(std::vector<Line> lines, const MessageTable& table)
      : lines_(std::move(lines)), table_(table) {}

  Script ParseAll() {
    Script script = ParseBlock(nullptr);
    if (next_ < lines_.size()) StrayBlockLine(lines_[next_]);
    return script;
  }

 private:
  // A block started by `opener` (nullptr for the whole script) ends at a line starting with
  // 'end' or 'else'; that line is left for the caller.
  std::vector<Stmt> ParseBlock(const Line* opener) {
    std::vector<Stmt> block;
    while (next_ < lines_.size()) {
      const Line& line = lines_[next_];
      const Token& first = line.tokens[0];
      if (first.kind == TokenKind::kName && (first.folded == "end" || first.folded == "else")) {
        if (opener == nullptr) StrayBlockLine(line);
        return block;
      }
      ++next_;
      block.push_back(ParseStatement(line, 0));
    }
    return block;
  }

  [[noreturn]] void StrayBlockLine(const Line& line) {
    const Token& first = line.tokens[0];
    if (first.folded == "else") {
      throw ScriptError{line.number, "'else' without a matching 'if'"};
    }
    const Token& what = line.tokens[1];
    if (what.kind == TokenKind::kName && (what.folded == "if" || what.folded == "repeat")) {
      throw ScriptError{line.number,
                        "'end " + what.text + "' without a matching '" + what.text + "'"};
    }
    throw ScriptError{line.number,
                      "expected 'if' or 'repeat' after 'end', found " + DescribeToken(what)};
  }

  // The line that closes the block of `opener`, which must be 'end <word>'.
  void ExpectEnd(const Line& opener, const char* word) {
    if (next_ >= lines_.size()) {
      throw ScriptError{opener.number,
                        std::string("'") + word + "' has no matching 'end " + word + "'", true};
    }
    const Line& line = lines_[next_];
    const Token& first = line.tokens[0];
    if (first.folded == "else") {
      throw ScriptError{line.number, std::string("'else' inside a '") + word + "' block (line " +
                                         std::to_string(opener.number) + ") needs an 'if'"};
    }
    const Token& second = line.tokens[1];
    if (second.kind != TokenKind::kName || second.folded != word) {
      throw ScriptError{line.number, std::string("expected 'end ") + word + "' to close the '" +
                                         word + "' on line " + std::to_string(opener.number) +
                                         ", found 'end' followed by " + DescribeToken(second)};
    }
    if (line.tokens[2].kind != TokenKind::kEnd) {
      throw ScriptError{line.number, std::string("unexpected ") + DescribeToken(line.tokens[2]) +
                                         " after 'end " + word + "'"};
    }
    ++next_;
  }

  void ExpectLineEnd(const ExpressionParser& parser) {
    if (!parser.AtEnd()) {
      parser.Fail("unexpected " + DescribeToken(parser.Peek()) + " after the expression");
    }
  }

  ExprPtr ParseExpressionToEnd(const Line& line, size_t start, const std::string& what) {
    ExpressionParser parser(line.tokens, start, line.number, table_);
    if (parser.AtEnd()) parser.Fail("expected " + what + ", found the end of the line");
    ExprPtr expr = parser.Parse();
    ExpectLineEnd(parser);
    return expr;
  }

  std::string VariableName(const Line& line, size_t index, const char* after) {
    const Token& token = line.tokens[index];
    if (token.kind != TokenKind::kName) {
      throw ScriptError{line.number, std::string("expected a variable name after '") + after +
                                         "', found " + DescribeToken(token)};
    }
    if (IsKeyword(token.folded)) {
      throw ScriptError{line.number, "'" + token.text + "' is a keyword, not a variable name"};
    }
    return token.text;
  }

  // `start` is the index of the statement's first token (non-zero after 'then' or 'else').
  Stmt ParseStatement(const Line& line, size_t start) {
    if (++nesting_ > kMaxNesting) {
      throw ScriptError{line.number, "blocks nested too deeply (more than " +
                                         std::to_string(kMaxNesting) + " levels)"};
    }
    Stmt stmt = ParseStatementBody(line, start);
    stmt.source = line.text;
    --nesting_;
    return stmt;
  }

  Stmt ParseStatementBody(const Line& line, size_t start) {
    const std::vector<Token>& tokens = line.tokens;
    const Token& first = tokens[start];
    Stmt stmt;
    stmt.line = line.number;
    std::string word = first.kind == TokenKind::kName ? first.folded : std::string();
    if (word == "put") {
      stmt.kind = StmtKind::kPut;
      stmt.expr = ParseExpressionToEnd(line, start + 1, "a value after 'put'");
      return stmt;
    }
    // `the itemDelimiter` is the global itemDelimiter: `set the itemDelimiter to TAB`.
    bool theDelimiter = false;
    size_t nameAt = word == "set" ? start + 1 : start;
    if (tokens[nameAt].kind == TokenKind::kName && tokens[nameAt].folded == "the" &&
        tokens[nameAt + 1].kind == TokenKind::kName &&
        tokens[nameAt + 1].folded == "itemdelimiter") {
      theDelimiter = true;
    }
    if (theDelimiter && word != "set") {
      const Token& op = tokens[nameAt + 2];
      if (op.kind == TokenKind::kSymbol && op.text == "=") {
        stmt.kind = StmtKind::kAssign;
        stmt.name = "itemDelimiter";
        stmt.expr = ParseExpressionToEnd(line, nameAt + 3, "a value after 'the itemDelimiter ='");
        return stmt;
      }
    }
    if (word == "set") {
      stmt.kind = StmtKind::kAssign;
      size_t opAt = start + 2;
      if (theDelimiter) {
        stmt.name = "itemDelimiter";
        opAt = start + 3;
      } else {
        stmt.name = VariableName(line, start + 1, "set");
      }
      const Token& op = tokens[opAt];
      bool isEquals = op.kind == TokenKind::kSymbol && op.text == "=";
      bool isTo = op.kind == TokenKind::kName && op.folded == "to";
      if (!isEquals && !isTo) {
        throw ScriptError{line.number, "expected '=' or 'to' after 'set " + stmt.name +
                                           "', found " + DescribeToken(op)};
      }
      stmt.expr = ParseExpressionToEnd(line, opAt + 1, "a value after 'set " + stmt.name + "'");
      return stmt;
    }
    if (word == "global") return ParseGlobal(line, start);
    if (word == "if") return ParseIf(line, start);
    if (word == "repeat") return ParseRepeat(line, start);
    if (word == "exit") {
      const Token& next = tokens[start + 1];
      if (next.kind != TokenKind::kName || next.folded != "repeat") {
        throw ScriptError{line.number,
                          "expected 'repeat' after 'exit', found " + DescribeToken(next)};
      }
      if (tokens[start + 2].kind != TokenKind::kEnd) {
        throw ScriptError{
            line.number, "unexpected " + DescribeToken(tokens[start + 2]) + " after 'exit repeat'"};
      }
      if (loopDepth_ == 0) throw ScriptError{line.number, "'exit repeat' outside of a repeat"};
      stmt.kind = StmtKind::kExitRepeat;
      return stmt;
    }
    if (word == "end" || word == "else" || word == "then") {
      throw ScriptError{line.number, "unexpected '" + first.text + "'"};
    }
    // NAME = EXPR assigns; anything else is a call evaluated for its effect.
    const Token& second = tokens[start + 1];
    if (first.kind == TokenKind::kName && second.kind == TokenKind::kSymbol && second.text == "=") {
      stmt.kind = StmtKind::kAssign;
      Value constant;
      if (ConstantValue(first.folded, &constant)) {
        throw ScriptError{line.number, "cannot assign to the constant '" + first.text + "'"};
      }
      stmt.name = VariableName(line, start, "the start of the line");
      stmt.expr = ParseExpressionToEnd(line, start + 2, "a value after '" + stmt.name + " ='");
      return stmt;
    }
    stmt.kind = StmtKind::kEvaluate;
    ExpressionParser parser(tokens, start, line.number, table_);
    stmt.expr = parser.Parse();
    if (!parser.AtEnd() && stmt.expr->kind == ExprKind::kVariable) {
      parser.Fail("unknown statement '" + stmt.expr->name + "'");
    }
    ExpectLineEnd(parser);
    if (stmt.expr->kind != ExprKind::kCall && stmt.expr->kind != ExprKind::kXtraCall &&
        stmt.expr->kind != ExprKind::kNewXtra) {
      throw ScriptError{line.number,
                        "a line must be a statement or a call; use 'put' to print a value"};
    }
    return stmt;
  }

  Stmt ParseGlobal(const Line& line, size_t start) {
    size_t i = start + 1;
    for (;;) {
      VariableName(line, i, i == start + 1 ? "global" : ",");
      ++i;
      const Token& next = line.tokens[i];
      if (next.kind == TokenKind::kEnd) break;
      if (next.kind != TokenKind::kSymbol || next.text != ",") {
        throw ScriptError{line.number, "expected ',' between the names of 'global', found " +
                                           DescribeToken(next)};
      }
      ++i;
    }
    // Every name is a host global already: the statement only documents the script.
    Stmt stmt;
    stmt.kind = StmtKind::kEvaluate;
    stmt.line = line.number;
    return stmt;
  }

  Stmt ParseIf(const Line& line, size_t start) {
    Stmt stmt;
    stmt.kind = StmtKind::kIf;
    stmt.line = line.number;
    ExpressionParser parser(line.tokens, start + 1, line.number, table_);
    if (parser.AtEnd()) parser.Fail("expected a condition after 'if'");
    stmt.expr = parser.Parse();
    if (!parser.PeekWord("then")) {
      parser.Fail("expected 'then' after the condition of 'if', found " +
                  DescribeToken(parser.Peek()));
    }
    size_t afterThen = parser.position() + 1;
    if (line.tokens[afterThen].kind != TokenKind::kEnd) {
      // One-line form: if COND then STATEMENT.
      const Token& inner = line.tokens[afterThen];
      if (inner.kind == TokenKind::kName && inner.folded == "repeat") {
        throw ScriptError{line.number, "a 'repeat' block cannot follow 'then' on the same line"};
      }
      stmt.body.push_back(ParseStatement(line, afterThen));
      return stmt;
    }
    stmt.body = ParseBlock(&line);
    if (next_ < lines_.size() && lines_[next_].tokens[0].folded == "else") {
      const Line& elseLine = lines_[next_++];
      const Token& afterElse = elseLine.tokens[1];
      if (afterElse.kind == TokenKind::kName && afterElse.folded == "if") {
        // "else if COND then" chains: the inner 'if' closes with the same 'end if'.
        stmt.elseBody.push_back(ParseStatement(elseLine, 1));
        return stmt;
      }
      if (afterElse.kind != TokenKind::kEnd) {
        throw ScriptError{elseLine.number, "unexpected " + DescribeToken(afterElse) +
                                               " after 'else' (the else block starts on the "
                                               "next line)"};
      }
      stmt.elseBody = ParseBlock(&line);
    }
    ExpectEnd(line, "if");
    return stmt;
  }

  Stmt ParseRepeat(const Line& line, size_t start) {
    Stmt stmt;
    stmt.line = line.number;
    const Token& form = line.tokens[start + 1];
    if (form.kind == TokenKind::kName && form.folded == "while") {
      stmt.kind = StmtKind::kRepeatWhile;
      stmt.expr = ParseExpressionToEnd(line, start + 2, "a condition after 'repeat while'");
    } else if (form.kind == TokenKind::kName && form.folded == "with") {
      stmt.kind = StmtKind::kRepeatWith;
      stmt.name = VariableName(line, start + 2, "repeat with");
      const Token& equals = line.tokens[start + 3];
      if (equals.kind != TokenKind::kSymbol || equals.text != "=") {
        throw ScriptError{line.number, "expected '=' after 'repeat with " + stmt.name +
                                           "', found " + DescribeToken(equals)};
      }
      ExpressionParser parser(line.tokens, start + 4, line.number, table_);
      if (parser.AtEnd())
        parser.Fail("expected the first value after 'repeat with " + stmt.name + " ='");
      stmt.expr = parser.Parse();
      stmt.countDown = parser.PeekWord("down");
      size_t toIndex = parser.position() + (stmt.countDown ? 1 : 0);
      const Token& to = line.tokens[toIndex];
      if (to.kind != TokenKind::kName || to.folded != "to") {
        throw ScriptError{line.number,
                          "expected 'to' after the first value of 'repeat with', "
                          "found " +
                              DescribeToken(to)};
      }
      stmt.limit = ParseExpressionToEnd(line, toIndex + 1, "the last value of 'repeat with'");
    } else {
      throw ScriptError{line.number,
                        "expected 'with' or 'while' after 'repeat', found " + DescribeToken(form)};
    }
    ++loopDepth_;
    stmt.body = ParseBlock(&line);
    --loopDepth_;
    if (next_ < lines_.size() && lines_[next_].tokens[0].folded == "else") {
      throw ScriptError{lines_[next_].number, "'else' inside a 'repeat' block (line " +
                                                  std::to_string(line.number) +
                                                  ") without an 'if'"};
    }
    ExpectEnd(line, "repeat");
    return stmt;
  }

  std::vector<Line> lines_;
  const MessageTable& table_;
  size_t next_ = 0;
  int loopDepth_ = 0;
  int nesting_ = 0;
};

}  // namespace

Script ParseScript(std::string_view source, const MessageTable& table) {
  std::vector<Line> lines;
  int number = 0;
  size_t start = 0;
  while (start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    ++number;
    Line line;
    line.number = number;
    line.text = std::string(source.substr(start, end - start));
    line.tokens = TokenizeLine(source.substr(start, end - start), number);
    if (line.tokens[0].kind != TokenKind::kEnd) {
      // Every statement reads up to three tokens ahead; padding with end tokens keeps those
      // looks inside the vector.
      line.tokens.resize(line.tokens.size() + 3);
      lines.push_back(std::move(line));
    }
    start = end + 1;
  }
  return StatementParser(std::move(lines), table).ParseAll();
}

}  // namespace tarnwick::script
