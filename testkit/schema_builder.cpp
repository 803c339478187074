// Declarations, and the files made of them.

#include "testkit/schema_builder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "testkit/files.h"

namespace vyx::testkit {
namespace {

template <typename T>
void appendRecord(std::string &bytes, const T &record) {
  bytes.append(reinterpret_cast<const char *>(&record), sizeof record);
}

}  // namespace

FieldDecl::FieldDecl(int type, std::string name) : name_(std::move(name)) {
  record_.type = static_cast<int8_t>(type);
}

FieldDecl &FieldDecl::inBlock() {
  in_block_ = true;
  return *this;
}

FieldDecl &FieldDecl::computed() {
  computed_ = in_block_ = true;
  return *this;
}

FieldDecl &FieldDecl::byDefault(int key) {
  record_.default_key = static_cast<int16_t>(key);
  return withModifiers(DDF_MOD_DEFAULT);
}

FieldDecl &FieldDecl::described(std::string description) {
  description_ = std::move(description);
  return *this;
}

FieldDecl &FieldDecl::values(std::vector<std::pair<int32_t, std::string>> descriptions) {
  values_ = std::move(descriptions);
  return *this;
}

FieldDecl &FieldDecl::refersTo(std::vector<int32_t> tfs) {
  reftypes_ = std::move(tfs);
  std::ranges::sort(reftypes_);
  return withModifiers(DDF_MOD_REFTYPE);
}

FieldDecl &FieldDecl::since(int version, int release) {
  record_.since = version * 100 + release;
  return *this;
}

FieldDecl &FieldDecl::withFlags(int flags) {
  record_.flags = static_cast<int16_t>(record_.flags | flags);
  return *this;
}

FieldDecl &FieldDecl::withModifiers(uint32_t modifiers) {
  record_.modifiers |= modifiers;
  return *this;
}

FieldDecl fstringField(std::string name, int length) {
  FieldDecl field(DDF_TYPE_FSTRING, std::move(name));
  field.length_ = length;
  return field;
}

FieldDecl letField(std::string name, Expr value) {
  FieldDecl field(DDF_TYPE_LET, std::move(name));
  field.value_ = std::move(value);
  return field;
}

FieldDecl structField(std::string name, std::vector<FieldDecl> members) {
  FieldDecl field(DDF_TYPE_STRUCT, std::move(name));
  field.members_ = std::move(members);
  return field;
}

FieldDecl unionField(std::string name, std::vector<FieldDecl> members) {
  return structField(std::move(name), std::move(members)).withFlags(DDF_FLAG_UNION);
}

FieldDecl subentField(std::string name, int32_t tf) {
  FieldDecl field(DDF_TYPE_SUBENT, std::move(name));
  field.subent_tf_ = tf;
  return field;
}

std::vector<char> &SchemaFile::section(std::string_view name) {
  const auto found = std::ranges::find(sections, name, &Section::name);
  if (found == sections.end()) throw std::invalid_argument("no section " + std::string(name));
  return found->data;
}

void SchemaFile::remove(std::string_view name) {
  std::erase_if(sections, [&](const Section &candidate) { return candidate.name == name; });
}

std::string SchemaFile::bytes() const {
  std::string bytes;
  appendRecord(bytes, DdfFileHeader{DDF_SIGNATURE, DDF_FORMAT_VERSION,
                                    static_cast<int16_t>(sections.size())});
  appendRecord(bytes, record);
  for (const auto &[name, data] : sections) {
    DdfSectionHeader header{{}, static_cast<int32_t>(data.size())};
    name.copy(header.name, sizeof header.name);
    appendRecord(bytes, header);
    bytes.append(data.begin(), data.end());
  }
  return bytes;
}

SchemaBuilder &SchemaBuilder::entity(std::string name, int32_t tf, std::vector<FieldDecl> fields,
                                     std::string description) {
  entities_.insert(std::ranges::upper_bound(entities_, tf, {}, &Entity::tf),
                   {std::move(name), std::move(fields), std::move(description), tf});
  return *this;
}

SchemaBuilder &SchemaBuilder::attributes(std::vector<std::string> names) {
  attributes_ = std::move(names);
  return *this;
}

void SchemaBuilder::write(std::string_view path) const { writeFile(path, bytes()); }

DdfRecord *SchemaBuilder::load() const { return loadDdf(bytes()); }

DdfRecord *loadDdf(std::string_view bytes) {
  const TempDir dir;
  DdfRecord *ddf = nullptr;
  if (ddf_LoadDDF(0, dir.write("schema.ddf", bytes).c_str(), &ddf) != 0) {
    throw std::runtime_error("the schema was refused");
  }
  return keepDdf(ddf);
}

DdfRecord *keepDdf(DdfRecord *ddf) {
  // Never destroyed, since leaks are sought after the static destructors have run.
  static auto *const kept = new std::vector<DdfRecord *>;
  return kept->emplace_back(ddf);
}

void freeDdf(DdfRecord *ddf) {
  if (!ddf) return;
  for (const DdfSectionDef &section : ddf__Sections) {
    void *data = nullptr;
    std::memcpy(&data, reinterpret_cast<char *>(ddf) + section.slot, sizeof data);
    std::free(data);
  }
  std::free(ddf);
}

}  // namespace vyx::testkit
