// .vdat sections as Lua tables, checked from Lua itself: nested and appended
// keys, value types, disc descriptors, row tables, cuts and error messages.
#include <gtest/gtest.h>

#include <cstring>
#include <lua.hpp>
#include <string>

#include "codec/vdat.h"
#include "codec/vdat_lua.h"

namespace {

// show(v): a value as text with table keys sorted, so that one comparison
// checks every field and that nothing else is there.
const char SHOW[] = R"(
local function show(v)
  if type(v) ~= 'table' then return tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
  local out = {}
  for _, k in ipairs(keys) do out[#out + 1] = tostring(k) .. '=' .. show(v[k]) end
  return '{' .. table.concat(out, ',') .. '}'
end
return show
)";

// Owns one Lua state with the standard libraries and the global show(). Copying is deleted because
// two owners would close the same state twice.
struct lua {
    lua_State *L;
    lua()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        // The chunk returns its local function, which luaL_dostring leaves on the stack. Setting
        // the global pops it, so the stack starts empty; the tests' lua_gettop checks rely on
        // that.
        if (luaL_dostring(L, SHOW) == LUA_OK)
            lua_setglobal(L, "show");
    }
    ~lua() { lua_close(L); }
    lua(const lua &) = delete;
    lua &operator=(const lua &) = delete;

    // Runs a chunk with the value on top of the stack (popped) as its
    // argument; "" when it ran through, else Lua's error.
    std::string check(const char *chunk)
    {
        // A chunk that does not compile leaves its message above the value, so two are popped to
        // remove both. The text is copied first, since Lua may free the string once it is off the
        // stack.
        if (luaL_loadstring(L, chunk) != LUA_OK) {
            std::string e = lua_tostring(L, -1);
            lua_pop(L, 2);
            return e;
        }
        // lua_pcall wants the function below its argument, but the value was pushed before the
        // chunk was loaded.
        lua_insert(L, -2);
        // The call consumes function and argument and leaves just a message on failure. Whichever
        // way check() returns, the stack is one value shorter than before.
        if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
            std::string e = lua_tostring(L, -1);
            lua_pop(L, 1);
            return e;
        }
        return "";
    }
};

// Uses EXPECT because gtest's ASSERT macros cannot return from a function with a result. Callers
// therefore assert on the pointer themselves, and must free it with vdat_free.
vdat_file *parse(const std::string &text, const char *name = "d.vdat")
{
    char err[300];
    vdat_file *f = vdat_parse(text.data(), text.size(), name, err, sizeof err);
    EXPECT_NE(f, nullptr) << err;
    return f;
}

// Keys that meet each other are deliberate: n is a number before n.b needs a table there, same is
// set twice, and nested[] takes a list of two and then a single value. The flag of 15 letters is
// the longest name tried that is accepted; the error cases use 16.
const char KEYED[] = R"([k]
a.b = 1
a.c = 2
n = 1
n.b = 2
list[] = 1
list[] = "two"
nested[] = 1 2
nested[] = 3
flag = true
off = false
quoted = "true"
many = 1 -2 word "q" @imm(4)
same = 1
same = 2
deep.er.most = x
node = @node(0x1234)
u = @u8(0x100,n=4,wide)
seq = @seq(@u16(16),2,3)
skip = @u16(0x10,-,2)
named = @s32(8,stride=-0x4,neg=-,abcdefghijklmno)
plus = @u8(+5)
least = @s32(-9223372036854775808)
inner = @imm(@shamt(1),x=@u8(2,3))
)";

} // namespace

TEST(VdatLua, KeyedSection)
{
    vdat_file *f = parse(KEYED);
    ASSERT_NE(f, nullptr);
    lua l;
    char err[256] = "";
    ASSERT_EQ(vdat_push_section(l.L, f, 0, err, sizeof err), 1) << err;
    EXPECT_STREQ(err, "");
    // Exactly one value, the table, is left for check() to pop.
    EXPECT_EQ(lua_gettop(l.L), 1);
    // show() prints the number 1 and the string "1" alike, hence the separate tests of math.type
    // and of quoted, a string where flag is a boolean. Later lines win: same is 2 and n ends as a
    // table. In @u16(0x10,-,2) the dash skips n, so 2 lands in group, and neg=- leaves no field.
    // 0x1234 shows as 4660, and @node carries shr=8 without its being written.
    EXPECT_EQ(l.check(R"(
      local t = ...
      local function is(v, want) assert(show(v) == want, show(v) .. ' ~= ' .. want) end
      is(t.a, '{b=1,c=2}')
      is(t.n, '{b=2}')
      is(t.list, '{1=1,2=two}')
      is(t.nested, '{1={1=1,2=2},2=3}')
      assert(t.flag == true and t.off == false and t.quoted == 'true')
      assert(math.type(t.many[1]) == 'integer')
      is(t.many, '{1=1,2=-2,3=word,4=q,5={at=4,disc=imm}}')
      is(t.same, '2')
      is(t.deep, '{er={most=x}}')
      is(t.node, '{at=4660,disc=imm,shr=8}')
      is(t.u, '{at=256,disc=u8,n=4,wide=true}')
      is(t.seq, '{disc=seq,first={at=16,disc=u16},n=3,step=2}')
      is(t.skip, '{at=16,disc=u16,group=2}')
      is(t.named, '{abcdefghijklmno=true,at=8,disc=s32,stride=-4}')
      is(t.plus, '{at=5,disc=u8}')
      assert(t.least.at == math.mininteger)
      is(t.inner, '{at={at=1,disc=shamt},disc=imm,x={at=2,disc=u8,n=3}}')
    )"),
              "");
    vdat_free(f);
}

TEST(VdatLua, TableSection)
{
    std::string wide(70, 'w');
    // The column name is 70 characters long. The lone dash in the first row is an ordinary word in
    // a cell, unlike the dash that skips an argument inside a descriptor.
    std::string text = "[k]\nx = 1\n[dancers: id name " + wide + "]\n1 Ada -\n2 \"Bo B\" @u8(4)\n";
    vdat_file *f = parse(text);
    ASSERT_NE(f, nullptr);
    lua l;
    char err[256] = "";
    // Index 1 is the table section, as [k] comes first in the text.
    ASSERT_EQ(vdat_push_section(l.L, f, 1, err, sizeof err), 1) << err;
    // Column names are cut to 63 characters.
    lua_pushstring(l.L, std::string(63, 'w').c_str());
    // The chunk below is a fixed string, so the cut name reaches it as a global.
    lua_setglobal(l.L, "wide");
    // Rows become an array counted from 1, each row a table keyed by column name. A descriptor in
    // a cell becomes a nested table as it does under a key.
    EXPECT_EQ(l.check(R"(
      local t = ...
      assert(#t == 2)
      assert(show(t[1]) == '{id=1,name=Ada,' .. wide .. '=-}', show(t[1]))
      assert(show(t[2]) == '{id=2,name=Bo B,' .. wide .. '={at=4,disc=u8}}', show(t[2]))
    )"),
              "");

    // Into an existing table (below another value): fields are added or
    // replaced, others kept; a table section sets nothing.
    const char more[] = "[k]\na.b = 1\nkeep.c = 2\n";
    vdat_file *g = parse(more);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(luaL_dostring(l.L, "return { a = 5, keep = { d = 3 }, other = 'o' }"), LUA_OK);
    // The 99 puts the target at -2, so a call that pushes values of its own must not lose track of
    // which table a relative index meant.
    lua_pushinteger(l.L, 99);
    EXPECT_EQ(vdat_set_section(l.L, -2, g, 0, err, sizeof err), 1) << err;
    // Returns success although nothing is set: a table section is no error here.
    EXPECT_EQ(vdat_set_section(l.L, -2, f, 1, err, sizeof err), 1);
    EXPECT_EQ(lua_gettop(l.L), 2);
    lua_pop(l.L, 1);
    // a was the number 5 and is replaced by a table, while keep was a table already and gains c
    // beside its old d.
    EXPECT_EQ(l.check("assert(show(...) == '{a={b=1},keep={c=2,d=3},other=o}', show(...))"), "");

    // A bad section index counts as a keyed section without keys.
    EXPECT_EQ(vdat_push_section(l.L, f, 7, err, sizeof err), 1);
    EXPECT_EQ(l.check("assert(show(...) == '{}')"), "");
    EXPECT_EQ(vdat_push_section(l.L, nullptr, 0, err, sizeof err), 1);
    EXPECT_EQ(l.check("assert(show(...) == '{}')"), "");
    EXPECT_STREQ(err, "");
    vdat_free(g);
    vdat_free(f);
}

TEST(VdatLua, Cuts)
{
    // Values are cut to 255 characters, keys to 95.
    std::string text = "[k]\ns = \"" + std::string(300, 's') + "\"\n" + std::string(100, 'k') + " = 1\n";
    vdat_file *f = parse(text);
    ASSERT_NE(f, nullptr);
    lua l;
    char err[256] = "";
    ASSERT_EQ(vdat_push_section(l.L, f, 0, err, sizeof err), 1) << err;
    // A cut is silent: the push succeeded, and the 300-character value and 100-character key are
    // found in their shortened form. Two keys alike in their first 95 characters would thus meet
    // in one field.
    EXPECT_EQ(l.check(R"(
      local t = ...
      assert(#t.s == 255)
      assert(t[string.rep('k', 95)] == 1)
    )"),
              "");
    vdat_free(f);
}

TEST(VdatLua, Errors)
{
    struct error_case {
        const char *line; // the third line of a keyed section
        const char *message;
    };
    // Most messages show the whole descriptor, but a bad argument shows the text from where its
    // reading began: in @u8(1,,2) the second argument starts at the comma, giving ",2)". In
    // @u8(1)) that point is the 1, as the word's last parenthesis is the closing one.
    const error_case cases[] = {
        {"v = @u8()", "d.vdat:3: an address is required: @u8()"},
        {"v = @u8(n=4)", "d.vdat:3: an address is required: @u8(n=4)"},
        {"v = @u8(1,2,3,4,5)", "d.vdat:3: too many arguments: @u8(1,2,3,4,5)"},
        {"v = @shamt(1,2)", "d.vdat:3: too many arguments: @shamt(1,2)"},
        {"v = @foo(1)", "d.vdat:3: an unknown descriptor: @foo(1)"},
        {"v = @()", "d.vdat:3: an unknown descriptor: @()"},
        {"v = @abcdefghijklmnop(1)", "d.vdat:3: an unknown descriptor: @abcdefghijklmnop(1)"},
        {"v = @u8", "d.vdat:3: a descriptor is @kind(...): @u8"},
        {"v = @", "d.vdat:3: a descriptor is @kind(...): @"},
        {"v = @u8(1", "d.vdat:3: a descriptor is @kind(...): @u8(1"},
        {"v = @u8(1,,2)", "d.vdat:3: a number, a descriptor or - is required: ,2)"},
        {"v = @u8(1,)", "d.vdat:3: a number, a descriptor or - is required: )"},
        {"v = @u8(1,n=)", "d.vdat:3: a number, a descriptor or - is required: )"},
        {"v = @u8(1,n=x)", "d.vdat:3: a number, a descriptor or - is required: x)"},
        {"v = @u8(1))", "d.vdat:3: a number, a descriptor or - is required: 1))"},
        {"v = @u8(08)", "d.vdat:3: a number, a descriptor or - is required: 08)"},
        {"v = @u8(--1)", "d.vdat:3: a number, a descriptor or - is required: --1)"},
        {"v = @u8(abcdefghijklmnop)", "d.vdat:3: a bad flag: @u8(abcdefghijklmnop)"},
        {"v = @u8(1,abcdefghijklmnop=1)", "d.vdat:3: a bad named argument: @u8(1,abcdefghijklmnop=1)"},
        {"v = @u8(1,=1)", "d.vdat:3: a bad named argument: @u8(1,=1)"},
        // A nested descriptor's message shows the word from its own '@'.
        {"v = @seq(@bar(1))", "d.vdat:3: an unknown descriptor: @bar(1))"},
        {"v = @seq(1,@u8())", "d.vdat:3: an address is required: @u8())"},
        {"v = 1 2 @u8", "d.vdat:3: a descriptor is @kind(...): @u8"},
        {"v =", "d.vdat:3: a value is required: "},
        {"a..b = 1", "d.vdat:3: an empty key part: a..b"},
        {"a. = 1", "d.vdat:3: an empty key part: a."},
        {".a[] = 1", "d.vdat:3: an empty key part: .a[]"},
        {"a.[] = 1", "d.vdat:3: an empty key part: a.[]"},
    };
    // One state serves all the cases, so each round has to end with an empty stack.
    lua l;
    for (const error_case &c : cases) {
        // The tested line is the third of the file, after the header and ok = 1, which is why the
        // messages say 3. The line after it shows whether reading went on.
        vdat_file *f = parse(std::string("[k]\nok = 1\n") + c.line + "\nlater = 2\n");
        ASSERT_NE(f, nullptr);
        char err[256] = "";
        // A marker below the result: a failed push must leave the stack at this one value, with no
        // half-built table on top.
        lua_pushinteger(l.L, 1);
        EXPECT_EQ(vdat_push_section(l.L, f, 0, err, sizeof err), 0) << c.line;
        EXPECT_STREQ(err, c.message) << c.line;
        EXPECT_EQ(lua_gettop(l.L), 1) << c.line;

        // Lines before the failing one stay set, later ones are not.
        lua_newtable(l.L);
        // An existing message is kept, so without this reset the second comparison would see the
        // first call's text.
        err[0] = 0;
        EXPECT_EQ(vdat_set_section(l.L, -1, f, 0, err, sizeof err), 0);
        EXPECT_STREQ(err, c.message);
        EXPECT_EQ(lua_gettop(l.L), 2);
        // t.v has to be nil even for "v = 1 2 @u8", where two values were read before the bad one:
        // a key is set whole or not at all.
        EXPECT_EQ(l.check("local t = ... assert(t.ok == 1 and t.later == nil and t.v == nil)"), "") << c.line;
        lua_settop(l.L, 0);
        vdat_free(f);
    }
}

TEST(VdatLua, ErrorPieces)
{
    lua l;
    // Larger than any message expected here, so that a cut at 120 characters cannot come from the
    // buffer.
    char err[400];

    // A message shows at most 120 characters of the word.
    std::string word = "@u8(1,2,3,4,5";
    // The word grows from 13 characters by 2 to 201, and the parenthesis makes 202. That is below
    // the 255-character cut, so the descriptor is read whole and fails for its arguments.
    while (word.size() < 200)
        word += ",1";
    word += ")";
    vdat_file *f = parse("[k]\nv = " + word + "\n");
    ASSERT_NE(f, nullptr);
    err[0] = 0;
    EXPECT_EQ(vdat_push_section(l.L, f, 0, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "d.vdat:2: too many arguments: " + word.substr(0, 120));
    vdat_free(f);

    // A word is cut to 255 characters before it is read, so a longer
    // descriptor loses its closing parenthesis.
    word = "@u8(1";
    // From 5 characters by 4 to 301, then 302 with the parenthesis, which the cut at 255 takes
    // away. The complaint is therefore about the form and not about the repeated n.
    while (word.size() < 300)
        word += ",n=1";
    word += ")";
    f = parse("[k]\nv = " + word + "\n");
    ASSERT_NE(f, nullptr);
    err[0] = 0;
    EXPECT_EQ(vdat_push_section(l.L, f, 0, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "d.vdat:2: a descriptor is @kind(...): " + word.substr(0, 120));
    vdat_free(f);

    // A cell's error names the row's line; an earlier message is kept.
    f = parse("[t: a b]\n1 2\n\n3 @u8\n");
    ASSERT_NE(f, nullptr);
    err[0] = 0;
    EXPECT_EQ(vdat_push_section(l.L, f, 0, err, sizeof err), 0);
    EXPECT_STREQ(err, "d.vdat:4: a descriptor is @kind(...): @u8");
    strcpy(err, "earlier");
    // The call still reports failure through its result; just the text in the buffer is left
    // alone. The next call shows that a null buffer of size 0 is accepted too.
    EXPECT_EQ(vdat_push_section(l.L, f, 0, err, sizeof err), 0);
    EXPECT_STREQ(err, "earlier");
    EXPECT_EQ(vdat_push_section(l.L, f, 0, nullptr, 0), 0);
    EXPECT_EQ(lua_gettop(l.L), 0);

    // The target of vdat_set_section must be a table.
    lua_pushinteger(l.L, 3);
    err[0] = 0;
    // No line of the file is at fault, so the message has the name without a number. The value
    // that is not a table stays on the stack.
    EXPECT_EQ(vdat_set_section(l.L, -1, f, 0, err, sizeof err), 0);
    EXPECT_STREQ(err, "d.vdat: a table is required");
    EXPECT_EQ(lua_gettop(l.L), 1);
    vdat_free(f);
}
