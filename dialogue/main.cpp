// The whole run of QARLENT, step by step: the banner, the answer file, any
// number of data files with their factors, the zeroing question, the answer
// rows and the average report. Each step's work is done by its module; this
// file only orders the steps, the loops and the re-prompts.

#include "cli/cli.h"
#include "console/console.h"
#include "core/core.h"
#include "files/streams/streams.h"
#include "flowtable/flowtable.h"
#include "runtime/runtime.h"

namespace {

constexpr const char* BANNER[14] = {
    "************************************************", "*                                              *",
    "*           MORVALEN HYDROLOGIC SUITE          *", "*                                              *",
    "*               Q A R L E N T                  *", "*                                              *",
    "*          VERSION AS ON 27-06-2013            *", "*                                              *",
    "*                                              *", "*    To add/subtract/multiply any number       *",
    "*           of monthly flow files              *", "*                                              *",
    "*                                              *", "************************************************",
};

// Every dialogue text carries its own leading blank, so it shows indented by one.
constexpr const char* ASK_ANSWER_FILE = " ENTER THE NAME OF THE ANSWER FILE";
constexpr const char* ASK_DATA_FILE = " ENTER NAME OF THE DATA FILE";
constexpr const char* CANNOT_FIND = " CANNOT FIND THE DATA FILE - PLEASE TRY AGAIN";
constexpr const char* ASK_FACTOR = " ENTER THE FACTOR TO BE APPLIED TO DATA FILE - E.G. 1.0";
constexpr const char* ASK_ANOTHER = " DO YOU WISH TO ADD ANOTHER DATA FILE - Y OR N";
constexpr const char* ASK_ZEROING = " DO YOU WISH TO ZERO OUT NEGATIVE VALUES ( Y OR N)";
constexpr const char* STOP_OPENING = "ERROR OPENING DATA FILE";

bool is_yes(char reply) { return reply == 'Y' || reply == 'y'; }

// The driver's variables live for the whole run.
flowtable::FlowTable TABLE;
files::streams::Text50 OUT16;
files::streams::Text50 IN15;
float FACTOR = 0.0f;
char IREPLY = ' ';
bool EXISTS = false;

}  // namespace

int main(int argc, char** argv) {
  // With arguments: the command line. Without: the dialogue, which uses nothing of it.
  if (argc > 1) return cli::main(argc, argv);

  // 1. Start state.
  runtime::floating_point_setup();
  flowtable::start_state(TABLE);

  // 2. Banner.
  for (const char* line : BANNER) console::write_line(line);

  // 3-4. Answer file question and name; an unreadable reply asks again.
  do {
    console::write_line(ASK_ANSWER_FILE);
  } while (console::read_text(OUT16) == console::Reply::unreadable);

  // 5. Open the answer file (a blank name is asked for by the opening itself).
  files::streams::open_answer_file(OUT16, console::ask_name);

  bool another_file = true;
  while (another_file) {
    // 6-9. Data file question, name and existence check; a missing file is asked for again.
    for (;;) {
      do {
        console::write_line(ASK_DATA_FILE);
      } while (console::read_text(IN15) == console::Reply::unreadable);
      EXISTS = files::streams::exists(IN15);
      if (EXISTS) break;
      console::write_line(CANNOT_FIND);
    }

    // 10. Open the data file; the lookup may still fail.
    if (!files::streams::open_data_file(IN15)) runtime::stop_end(STOP_OPENING);

    // 11-12. Factor question and factor; the data file stays open.
    do {
      console::write_line(ASK_FACTOR);
    } while (console::read_number(FACTOR) == console::Reply::unreadable);

    // 13-15. Read and merge records to the end of the data.
    runtime::Outcome merged = files::streams::start_reading();
    if (merged.ok()) merged = core::merge_records(TABLE, files::streams::data_records(), FACTOR);
    if (!merged.ok()) runtime::end_run(merged);

    // 16. Close the data file.
    files::streams::close_data_file();

    // 17-19. Another file? Only "Y" or "y" goes back to step 6.
    do {
      console::write_line(ASK_ANOTHER);
    } while (console::read_character(IREPLY) == console::Reply::unreadable);
    another_file = is_yes(IREPLY);
  }

  // 20-22. Zeroing question.
  do {
    console::write_line(ASK_ZEROING);
  } while (console::read_character(IREPLY) == console::Reply::unreadable);
  const bool zeroing = is_yes(IREPLY);

  // 23. Output pass, bounds taken once: one row per year index, gaps included.
  const int32_t first = TABLE.MINIDX;
  const int32_t last = TABLE.MAXIDX;
  for (int32_t year_index = first; year_index <= last; ++year_index) {
    files::streams::write_answer_row(flowtable::year_row(TABLE, year_index, zeroing));
  }

  // 24. Three empty console lines.
  for (int i = 0; i < 3; ++i) console::write_line("");

  // 25-26. Average and its report.
  flowtable::average(TABLE);
  console::write_average_report(TABLE.NYEARS, TABLE.TOTAL);

  // 27. Normal end.
  runtime::normal_end();
}
