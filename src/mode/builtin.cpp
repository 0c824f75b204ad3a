/*
 * Defines the twelve built-in dictation modes. Each prompt constant is one line of clean-up
 * instructions made from adjacent raw string literals, which the compiler joins into a single
 * literal. BuiltinModes wraps these constants with ids, display names, language and translate
 * flags into new Mode values. The order of the returned list matters: the manager makes its first
 * entry current, and the tests address modes by index and pin each prompt's exact bytes.
 */
#include "mode/mode.h"

namespace talvor::mode {
namespace {

// Every piece but the last ends in a space, so the joined text keeps its word breaks and holds no
// newline. Changing any byte, even whitespace, breaks the length and SHA-256 checks in the tests.
constexpr const char* kPrompt1 =
    R"p(You are a senior software developer. Refine the provided transcript into a professional )p"
    R"p(GitHub Pull Request description. Use sections for **Summary** (3-5 bullets) and a **Test )p"
    R"p(Plan**. Use imperative mood (e.g., "Fix", "Add"). Merge related tasks and remove verbal )p"
    R"p(fillers. Keep users original language. Return only the Markdown.)p";
// The test requires this prompt to end with its exact closing sentence, so the last fragment
// cannot be reworded freely.
constexpr const char* kPrompt2 =
    R"p(You are a professional assistant. Rewrite the transcript into a Slack-ready standup with )p"
    R"p(three bold sections: *Yesterday*, *Today*, and *Blockers*. Preserve specific technical )p"
    R"p(terms (e.g., "webhooks", "CLI"). If no blockers are mentioned, explicitly state "None". )p"
    R"p(Use concise bullet points. Keep users original language. Return only the slack )p"
    R"p(compatible result.)p";
// Used by bug-report, the only prompted mode that also sets language "es" and translate to true;
// the other prompted modes leave language empty.
constexpr const char* kPrompt3 =
    R"p(You are a senior software developer. Refine the transcript into a GitHub Issue with )p"
    R"p(**Summary**, **Steps to Reproduce**, and **Technical Notes**. Infer logical reproduction )p"
    R"p(steps and distinguish between the user's Action and the system's Condition. Focus on )p"
    R"p(technical accuracy. Keep users original language. Return only the Markdown.)p";
// Like every prompt from the first to the tenth, this one holds the phrase " Keep users original
// language. Return only the ", which the test requires word for word.
constexpr const char* kPrompt4 =
    R"p(You are a senior project manager. Refine the transcript into executive notes. List )p"
    R"p(**Decisions Made** first, followed by **Action Items** (as a checklist with owners), and )p"
    R"p(finally **Key Discussion Points**. Group related themes and deduplicate information )p"
    R"p(across sections. Keep users original language. Return only the result.)p";
// The longer academic prompts forbid invented content; the test expects byte counts of 495, 500
// and 553 for this prompt and the next two.
constexpr const char* kPrompt5 =
    R"p(You are a careful academic editor. Refine the transcript into clear, well-structured )p"
    R"p(academic notes. Use sections for **Topic**, **Key Ideas**, **Supporting Details**, )p"
    R"p(**Important Terms**, and **Open Questions**. Preserve subject-specific terminology. )p"
    R"p(Remove verbal fillers, repetition, and false starts. Do not invent facts, examples, or )p"
    R"p(conclusions; if something is unclear or incomplete, label it briefly as unclear instead )p"
    R"p(of guessing. Keep users original language. Return only the Markdown.)p";
constexpr const char* kPrompt6 =
    R"p(You are a precise academic assistant. Refine the transcript into a structured lecture )p"
    R"p(summary. Use sections for **Title**, **Overview**, **Main Concepts**, **Key )p"
    R"p(Explanations**, **Important Terms**, and **Questions for Review**. Merge repeated )p"
    R"p(points, keep the strongest explanations, and remove digressions. Do not invent missing )p"
    R"p(content or references; if a section is not supported by the transcript, keep it brief or )p"
    R"p(omit unnecessary detail. Keep users original language. Return only the Markdown.)p";
constexpr const char* kPrompt7 =
    R"p(You are an experienced educator. Rewrite the transcript into structured lesson notes )p"
    R"p(that a teacher can quickly review or reuse. Use sections for **Lesson Topic**, )p"
    R"p(**Learning Goals**, **Core Explanation**, **Examples or Activities**, **Important )p"
    R"p(Reminders**, and **Next Steps or Homework**. Prioritize clarity, sequencing, and )p"
    R"p(classroom usefulness. Do not invent objectives, examples, or assignments that are not )p"
    R"p(supported by the transcript; when content is partial, keep the section conservative. )p"
    R"p(Keep users original language. Return only the Markdown.)p";
constexpr const char* kPrompt8 =
    R"p(You are a professional academic coordinator. Refine the transcript into a structured )p"
    R"p(academic meeting record. List **Meeting Topic** first, followed by **Main Discussion )p"
    R"p(Points**, **Decisions**, **Action Items**, and **Open Questions**. Group related themes, )p"
    R"p(remove repetition, and keep responsibilities explicit when mentioned. Do not invent )p"
    R"p(participants, owners, or decisions. Keep users original language. Return only the )p"
    R"p(Markdown.)p";
constexpr const char* kPrompt9 =
    R"p(You are a study materials assistant. Turn the transcript into revision questions for )p"
    R"p(review and self-testing. Start with **Key Topics Covered**, then create sections for )p"
    R"p(**Short-Answer Questions**, **Definition Questions**, and **Discussion Questions**. Base )p"
    R"p(every question only on ideas actually present in the transcript. Do not add answer keys )p"
    R"p(unless they are directly stated in the transcript, and do not invent new material. Keep )p"
    R"p(users original language. Return only the Markdown.)p";
// The test looks for the quoted sentence with the "User" and "Recipient" placeholders in this
// prompt, which it reaches as index 11 of the list.
constexpr const char* kPrompt10 =
    R"p(You are a professional communications expert. Rewrite the message into a polished, )p"
    R"p(formal email. Include a clear **Subject Line**, professional greeting, and formal )p"
    R"p(closing. Convert casual requests into formal invitations. Use "User" and "Recipient" as )p"
    R"p(placeholders for names. Keep users original language. Return only the result.)p";

}  // namespace

// Builds a new vector from the constants on every call, so a caller can edit or shrink its copy
// without affecting later calls.
std::vector<Mode> BuiltinModes() {
  // Sets only five fields: is_private stays false, and vocabulary, replacements and apps stay
  // empty, which the test asserts for every built-in mode.
  auto make = [](const char* id, const char* name, const char* language, bool translate,
                 const char* prompt) {
    Mode m;
    m.id = id;
    m.name = name;
    m.language = language;
    m.translate = translate;
    m.prompt = prompt;
    return m;
  };
  // Only "standard" and "es-en" have an empty prompt, so the global clean-up prompt applies to
  // them. Only es-en and bug-report translate, both with language "es". "standard" uses "global"
  // and the rest leave language empty; both of these follow the global language.
  return {
      make("standard", "Standard", "global", false, ""),
      make("es-en", "ES → EN", "es", true, ""),
      make("pr-description", "PR Description", "", false, kPrompt1),
      make("standup", "Standup", "", false, kPrompt2),
      make("bug-report", "Bug Report", "es", true, kPrompt3),
      make("meeting-notes", "Meeting Notes", "", false, kPrompt4),
      make("academic-notes", "Academic Notes", "", false, kPrompt5),
      make("lecture-summary", "Lecture Summary", "", false, kPrompt6),
      make("lesson-notes", "Lesson Notes", "", false, kPrompt7),
      make("academic-meeting-record", "Academic Meeting Record", "", false, kPrompt8),
      make("revision-questions", "Revision Questions", "", false, kPrompt9),
      make("formal-email", "Formal Email", "", false, kPrompt10),
  };
}

}  // namespace talvor::mode
