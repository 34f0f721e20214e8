// The whole run of QARLENT, step by step: the banner, the answer file, any
// number of data files with their factors, the zeroing question, the answer
// rows and the average report. Each step's work is done by its module; this
// file only orders the steps, the loops and the re-prompts, and ends the run
// at the first failure a module returns.

#include "console/console.h"
#include "core/core.h"
#include "dialogue/command_line.h"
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

// The dialogue ends the run at its first failure, with the failure's
// diagnostic, closing and exit status.
void end_on(const runtime::Outcome& outcome) {
  if (!outcome.ok()) [[unlikely]]
    runtime::end_run(outcome);
}

void say(std::string_view line) { end_on(console::write_line(line)); }

// The end of the replies names the question it met, and at the factor
// question the data file, so that the user knows where the replies fell short.
void end_of_replies_at(runtime::Outcome& failure, std::string_view question, std::string_view file = {}) {
  if (failure.ok() || failure.kind() != runtime::FailureKind::end_of_input) return;
  failure.facts().question = question;
  failure.facts().file.assign(file);
}

// A name as the file system gets it: the text without its trailing blanks.
std::string_view name_of(const files::streams::Text50& text) {
  size_t length = sizeof text.bytes;
  while (length > 0 && text.bytes[length - 1] == ' ') --length;
  return {text.bytes, length};
}

// Writes `question` and reads its reply with `read`, again while the reply
// is unreadable; a failed reply ends the run, named as `which` (and `file`).
template <typename Read>
void ask(const char* question, std::string_view which, Read read, std::string_view file = {}) {
  for (;;) {
    say(question);
    runtime::Outcome failure;
    switch (read(failure)) {
      case console::Reply::stored:
        return;
      case console::Reply::unreadable:
        break;
      case console::Reply::failed:
        end_of_replies_at(failure, which, file);
        runtime::end_run(failure);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // With arguments: the command line, a program of its own, so that the
  // dialogue's program holds none of its code and none of its start-up work.
  if (argc > 1) return dialogue::run_command_line(argv);

  runtime::floating_point_setup();
  flowtable::start_state(TABLE);

  for (const char* line : BANNER) say(line);

  // The answer file: a blank name is asked for by the opening itself.
  ask(ASK_ANSWER_FILE, "the answer file question",
      [](runtime::Outcome& failure) { return console::read_text(OUT16, failure); });
  runtime::Outcome opened = files::streams::open_answer_file(OUT16, console::ask_name);
  end_of_replies_at(opened, "the blank-name request of UNIT 16");
  end_on(opened);

  bool another_file = true;
  while (another_file) {
    // A data file that cannot be found is asked for again.
    for (;;) {
      ask(ASK_DATA_FILE, "the data file question",
          [](runtime::Outcome& failure) { return console::read_text(IN15, failure); });
      end_on(files::streams::exists(IN15, EXISTS));
      if (EXISTS) break;
      say(CANNOT_FIND);
    }

    // The opening's lookup may still fail.
    if (!files::streams::open_data_file(IN15)) runtime::stop_end(STOP_OPENING);

    // The factor is asked for while the data file is open; its records are
    // read and merged to the end of the data.
    ask(
        ASK_FACTOR, "the factor question",
        [](runtime::Outcome& failure) { return console::read_number(FACTOR, failure); }, name_of(IN15));
    end_on(files::streams::start_reading());
    end_on(core::merge_records(TABLE, files::streams::data_records(), FACTOR));
    end_on(files::streams::close_data_file());

    // Only "Y" or "y" adds another file.
    ask(ASK_ANOTHER, "the another-file question",
        [](runtime::Outcome& failure) { return console::read_character(IREPLY, failure); });
    another_file = is_yes(IREPLY);
  }

  ask(ASK_ZEROING, "the zeroing question",
      [](runtime::Outcome& failure) { return console::read_character(IREPLY, failure); });
  const bool zeroing = is_yes(IREPLY);

  // The answer rows, bounds taken once: one row per year index, gaps included.
  const int32_t first = TABLE.first_index;
  const int32_t last = TABLE.last_index;
  for (int32_t year_index = first; year_index <= last; ++year_index) {
    flowtable::YearRow row;
    end_on(flowtable::year_row(TABLE, year_index, zeroing, row));
    end_on(files::streams::write_answer_row(row));
  }

  // Three empty console lines, then the average and its report.
  for (int i = 0; i < 3; ++i) say("");
  flowtable::average(TABLE);
  end_on(console::write_average_report(TABLE.rows_built, TABLE.total));

  runtime::normal_end();
}
