// The words of deflatelist's lines that deflateasm reads back: the kinds of line and the names
// of their fields, RFC 1951's parts as the listing names them. Written once, here, so that the
// listing that writes them and the assembler that reads them cannot drift apart.
#pragma once

namespace deflate {

// The lines of the listing, by the word that starts them (items: that follows the position).
inline constexpr char BLOCK_LINE[] = "block";
inline constexpr char STORED_LINE[] = "stored";
inline constexpr char HEADER_LINE[] = "header";
inline constexpr char LENGTHS_LINE[] = "lengths";
inline constexpr char LITERAL_LINE[] = "literal";
inline constexpr char MATCH_LINE[] = "match";
inline constexpr char END_LINE[] = "end";
inline constexpr char FAULT_LINE[] = "fault";

// The three codes of a dynamic block, as a lengths line and a code line name them.
inline constexpr char CODE_LENGTH_TABLE[] = "code-length";
inline constexpr char LITLEN_TABLE[] = "litlen";
inline constexpr char DISTANCE_TABLE[] = "distance";

// The fields the listing writes as name=value.
inline constexpr char FINAL_FIELD[] = "final";
inline constexpr char TYPE_FIELD[] = "type";
inline constexpr char LEN_FIELD[] = "len";
inline constexpr char NLEN_FIELD[] = "nlen";
inline constexpr char HLIT_FIELD[] = "hlit";
inline constexpr char HDIST_FIELD[] = "hdist";
inline constexpr char HCLEN_FIELD[] = "hclen";
inline constexpr char BITS_FIELD[] = "bits";

// The explained listing's lines: a header field by its name in RFC 1951, 3.2.3 to 3.2.7 ...
inline constexpr char BFINAL_WORD[] = "BFINAL";
inline constexpr char BTYPE_WORD[] = "BTYPE";
inline constexpr char HLIT_WORD[] = "HLIT";
inline constexpr char HDIST_WORD[] = "HDIST";
inline constexpr char HCLEN_WORD[] = "HCLEN";
inline constexpr char LEN_WORD[] = "LEN";
inline constexpr char NLEN_WORD[] = "NLEN";
// ... the bits before LEN and after the final block, a stored block's bytes ...
inline constexpr char PADDING_LINE[] = "padding";
inline constexpr char TRAILING_LINE[] = "trailing";
inline constexpr char DATA_LINE[] = "data";
// ... and the lines that the values above give: a code of a table, a literal's escape, the
// arithmetic of a match's length and distance ("length 16 = symbol 266 ..."), a block's cost.
inline constexpr char CODE_LINE[] = "code";
inline constexpr char CHAR_LINE[] = "char";
inline constexpr char LENGTH_LINE[] = "length";
inline constexpr char DISTANCE_LINE[] = "distance";
inline constexpr char SYMBOL_FIELD[] = "symbol";
inline constexpr char COST_LINE[] = "cost";

}  // namespace deflate
