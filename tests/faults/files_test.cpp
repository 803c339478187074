// Paged and temporary files, the log, the message table, file types and schemas.

#include <cstring>

#include "testkit/sample_schema.h"
#include "tests/faults/sweep.h"

namespace vyx::testkit {
namespace {

using Files = Sweep;

constexpr int kPageSize = 128;

TEST_F(Files, APagedFileKeepsEveryBlockThatItAccepted) {
  sweep([path = dir.path("paged")] {
    beginFaults();
    DofFile *file = nullptr;
    INSIST(dof_Open(DOF_FREELIST, path.c_str(), 2, kPageSize, &file));

    std::map<int64_t, std::string> blocks;
    for (char i = 1; i <= 15; ++i) {
      // Sizes run from 20 bytes (i = 7) to 320 (i = 13), so a block may fill part of a page or
      // spread over several. Each block repeats its own byte, which makes an overlap visible.
      std::string bytes(i * 50 % 330, i);
      int64_t offset = 0;
      if (succeeds(dof_AllocateBlock(file, bytes.size(), &offset)) &&
          succeeds(dof_ReadWrite(DOF_WRITE, file, bytes.size(), offset, bytes.data()))) {
        // Only a block that was both allocated and written counts as accepted. The emplace fails
        // if the file hands out an offset that is still in use.
        EXPECT_TRUE(blocks.emplace(offset, bytes).second);
      }
      // Every third round gives back the block with the lowest offset, whose room later blocks may
      // take. If freeing fails, the block stays in the map and must still read back whole.
      if (i % 3 == 0 && !blocks.empty() && succeeds(dof_FreeBlock(file, blocks.begin()->first))) {
        blocks.erase(blocks.begin());
      }
    }
    for (const auto &[offset, bytes] : blocks) {
      std::string read(bytes.size(), '\0');
      INSIST(dof_ReadWrite(DOF_READ, file, read.size(), offset, read.data()));
      EXPECT_EQ(read, bytes);
    }

    char last[] = "in a page that only closing writes";
    int64_t offset = 0;
    INSIST(dof_AllocateBlock(file, std::strlen(last), &offset));
    INSIST(dof_ReadWrite(DOF_WRITE, file, std::strlen(last), offset, last));
    blocks[offset] = last;
    // Closing writes what is still in memory, so the file is compared only if that went well.
    // Offsets are positions in the file itself, which is why plain reading finds the blocks.
    if (!succeeds(dof_Close(0, file))) return;
    const std::string stored = readFile(path);
    for (const auto &[at, bytes] : blocks) EXPECT_EQ(stored.substr(at, bytes.size()), bytes);
  });
}

TEST_F(Files, TemporaryFilesAreGoneAfterShutDown) {
  const std::string chosen = dir.path(std::string(150, 'd'));
  std::filesystem::create_directory(chosen);
  sweep([&] {
    beginFaults();
    for (const bool choose : {false, true}) {
      INSIST(ugn_SetEnv(0, "RAVIRA_TMP", choose ? chosen.c_str() : ""));
      for (int i = 0; i < 2; ++i) {
        char *name = nullptr;
        INSIST(name = ugn_TempFile());
        DofFile *file = nullptr;
        INSIST(dof_Open(DOF_TEMP, nullptr, 1, kPageSize, &file));
        // The result doesn't matter here: a file that closing could not remove is left for
        // ugn_Terminate().
        succeeds(dof_Close(0, file));
      }
    }
    int32_t count = 0;
    char **names = nullptr;
    INSIST(ugn_GetTempFileName(0, &count, &names));
    vyx_Free(0, names);

    // Faults end first, so nothing stands in the way of the last removal and the directory must
    // really be empty.
    endFaults();
    ugn_Terminate(0);
    EXPECT_TRUE(std::filesystem::is_empty(chosen));
  });
}

TEST_F(Files, ALogThatClosesWellIsComplete) {
  sweep([path = dir.path("log")] {
    beginFaults();
    INSIST(mpm_OpenLog(0, path.c_str()));
    for (const char *line : {"one\n", "two\n", "three\n"}) mpm__PutString(0, line, stdout);
    // Lost output has to be reported by closing at the latest, so a good result promises all three
    // lines. The stream is null afterwards in either case.
    if (succeeds(mpm_CloseLog(0))) {
      EXPECT_EQ(readText(path), "one\ntwo\nthree\n");
    }
    EXPECT_EQ(mpm__Stream, nullptr);
  });
}

TEST_F(Files, AMessageHasTheTablesTextOrItsOwn) {
  static constexpr const char *kTexts[] = {" built in %d"};
  static constexpr MpmMsgDef kDefinition = {"TEXT", VYX_EXC_NONE, 0};
  sweep([path = dir.path("table")] {
    // The table keeps pointers to the definition and its texts, which are static so that they
    // outlast the test body.
    vyx__Table[200] = {200, 1, "OWN", kTexts, &kDefinition};
    // An earlier run of the sweep may have left its table here.
    std::filesystem::remove(path);
    char replacement[] = " replaced %d";
    int32_t entry[] = {8000, sizeof replacement - 1};

    beginFaults();
    if (!succeeds(mpm_OpenTable(MPM_WRITETABLE, path.c_str()))) return;
    // Message 1 of number 200 is found in steps: the index gives 4000, where a pair holds the
    // text's offset, 8000, and its length, 12 without the closing null.
    mpm__Index[200] = 4000;
    INSIST(dof_ReadWrite(DOF_WRITE, mpm__Table, sizeof entry, mpm__Index[200], entry));
    INSIST(dof_ReadWrite(DOF_WRITE, mpm__Table, entry[1], entry[0], replacement));
    if (!succeeds(mpm_CloseTable(MPM_WRITETABLE))) return;

    INSIST(mpm_OpenTable(0, path.c_str()));
    const auto message = [] {
      char *text = nullptr;
      // The number 200 goes in the upper bits and the message's place, 1, in the lower 16. The 7
      // takes the place of %d.
      mpm_GetMessage(0, 200 << 16 | 1, &text, 7);
      return takeText(text);
    };
    EXPECT_THAT(message(), testing::AnyOf("replaced 7", "built in 7", "<null>"));
    endFaults();
    // The same request now gets the table's text, so a look-up that failed must not have been
    // remembered as the answer.
    EXPECT_EQ(message(), "replaced 7");
  });
}

TEST_F(Files, AFileTypeIsRightUnlessAFailureIsRecorded) {
  // Puts the schema's name more than 10,000 bytes into the file, so finding it takes a good deal
  // of reading.
  const std::string comment = "/*" + std::string(10000, ' ') + "*/";
  const std::pair<std::string, int> files[] = {
      {dir.write("iges", std::string(72, ' ') + "S0000001\r\n"), VYX_FT_IGES},
      {dir.write("step", "ISO-10303-21;\n" + comment + "FILE_SCHEMA(('A'));\n"), VYX_FT_STEP},
  };
  sweep([&] {
    beginFaults();
    for (const auto &[path, expected] : files) {
      int32_t type = 0;
      void *info = nullptr;
      // An error left by the previous file would otherwise excuse a wrong type for this one.
      mpm_ClearStack(0);
      if (succeeds(vyx_GetFileType(0, path.c_str(), &type, &info)) && succeeds(mpm__LastError)) {
        EXPECT_EQ(type, expected);
        EXPECT_NE(info, nullptr);
      }
      // The delimiter is a block of its own, reached through info, so it has to be freed first.
      if (type == VYX_FT_IGES) vyx_Free(0, static_cast<VyxIgesFileInfo *>(info)->delimiter);
      vyx_Free(0, info);
    }
  });
}

TEST_F(Files, LoadingASchema) {
  const std::string long_name(200, 'a');
  SchemaBuilder schema = sample::schema().attributes({long_name, "b"});
  for (int form = 0; form < 40; ++form) {  // Enough for several pages and for the checks to grow.
    schema.entity("filler", DDF_MAKE_TF(100, form),
                  {countField("n"), letField("m", Expr("n") + form)}, std::string(1000, 'd'));
  }
  sweep([&, path = dir.write("schema", schema.bytes())] {
    beginFaults();
    DdfRecord *ddf = nullptr;
    INSIST(ddf_LoadDDF(0, path.c_str(), &ddf));
    // The two calls below take no schema as an argument and work on the current one.
    ddf__Current = ddf;

    int32_t count = 0;
    int32_t *tfs = nullptr;
    INSIST(ddf_ExpandForms(2, &count, &tfs));
    EXPECT_THAT(std::vector(tfs, tfs + count), ElementsAre(sample::Point::kTf, sample::Label::kTf));
    vyx_Free(0, tfs);
    char *names = nullptr;
    // The mask 0x3 has the two lowest bits set, one for each attribute, so both names come back
    // joined by a comma: 202 characters.
    INSIST(ddf_GetFieldAttrDesc(0x3, &names));
    EXPECT_EQ(takeText(names), long_name + ",b");
    freeDdf(ddf);
  });
}

}  // namespace
}  // namespace vyx::testkit
