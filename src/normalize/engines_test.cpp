/*
 * Checks the normalisation steps one at a time and through the default registry. The filler tests
 * call RemoveFillerWords with each language profile; the Spanish tests call
 * AddSpanishOpeningMarks; the Arabic tests call each Arabic step alone. The Normalize helper runs
 * the whole registry, so its expected outputs also carry the shared steps' capitals and final full
 * stops. The last test fixes which language keys have engines and how many steps each engine has.
 */
#include "normalize/engines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "normalize/normalize.h"

namespace talvor::normalize {
namespace {

// One input and its expected output; every table below prints `in` when its expectation fails.
struct Case {
  std::string in;
  std::string want;
};

// No boundary offsets are passed, so none of these cases involves joined transcription windows.
std::string Normalize(std::string_view text, std::string_view language) {
  return DefaultRegistry().NormalizeWithBoundaries(text, language, {});
}

// Matching is case-insensitive ("Hmm" goes) and works on whole words ("you knowledge" stays). Only
// the word itself is cut: the comma after a filler in the middle stays, so "so, um, we" becomes
// "so,, we", and brackets stay as "()".
TEST(Fillers, RemoveFillerWordsPerProfile) {
  struct ProfileCase {
    const LanguageProfile& profile;
    std::string in;
    std::string want;
  } cases[] = {
      {EnglishProfile(), "um so we start now", "so we start now"},
      {EnglishProfile(), "so, um, we start", "so,, we start"},
      {EnglishProfile(), "Hmm you know I mean it", "it"},
      {EnglishProfile(), "you knowledge", "you knowledge"},
      {EnglishProfile(), "I mean I mean it", "it"},
      {EnglishProfile(), "uh uh uh", ""},
      {EnglishProfile(), "the (um) plan", "the () plan"},
      {SpanishProfile(), "eh o sea vamos", "vamos"},
      {SpanishProfile(), "mmm claro", "claro"},
      {FrenchProfile(), "euh tu sais c'est bien", "c'est bien"},
      {FrenchProfile(), "Hum oui", "oui"},
      {PortugueseProfile(), "eh quer dizer sim", "sim"},
      {GermanProfile(), "Äh ich meine das", "das"},
      {GermanProfile(), "ja hm gut", "ja gut"},
      {ArabicProfile(), "امم ذهبت إلى السوق", "ذهبت إلى السوق"},
      {ArabicProfile(), "ذهبت آه إلى السوق", "ذهبت إلى السوق"},
      {EnglishProfile(), "", ""},
      {EnglishProfile(), "nothing to drop here", "nothing to drop here"},
  };
  // The input is streamed into the failure message so that a failing row can be told apart from
  // the others.
  for (const auto& c : cases) EXPECT_EQ(RemoveFillerWords(c.in, c.profile), c.want) << c.in;
}

// Every listed single and every listed phrase must go when it stands between two other words. The
// word lists repeat the profiles in fillers.cpp, so a word added there has to be added here as
// well.
TEST(Fillers, EverySingleFillerOfEachProfileGoes) {
  struct ProfileWords {
    const LanguageProfile& profile;
    std::vector<std::string> singles;
    std::vector<std::string> phrases;
  } profiles[] = {
      {EnglishProfile(), {"um", "uh", "erm", "hmm", "mm", "mmm"}, {"you know", "i mean"}},
      {SpanishProfile(), {"eh", "em", "mmm"}, {"o sea"}},
      {FrenchProfile(), {"euh", "hum"}, {"tu sais"}},
      {PortugueseProfile(), {"eh", "hum"}, {"quer dizer"}},
      {GermanProfile(), {"äh", "hm"}, {"ich meine"}},
      {ArabicProfile(), {"ام", "امم", "اممم", "مم", "ممم", "آه"}, {}},
  };
  for (const auto& p : profiles) {
    for (const std::string& w : p.singles) {
      // "x um y" becomes "x y": the clean-up after the removal also takes out the doubled space.
      EXPECT_EQ(RemoveFillerWords("x " + w + " y", p.profile), "x y") << w;
    }
    for (const std::string& w : p.phrases) {
      EXPECT_EQ(RemoveFillerWords("x " + w + " y", p.profile), "x y") << w;
      // Half a phrase is no filler.
      const std::string half = w.substr(0, w.find(' '));
      EXPECT_EQ(RemoveFillerWords("x " + half + " y", p.profile), "x " + half + " y") << w;
    }
  }
}

// A removed first word takes the separators after it. For "um, uh, so" that leaves "so", with both
// commas gone.
TEST(Fillers, LeadingFillerTakesItsCommaAlong) {
  EXPECT_EQ(RemoveFillerWords("um, so we start", EnglishProfile()), "so we start");
  EXPECT_EQ(RemoveFillerWords("um, uh, so", EnglishProfile()), "so");
  // Only a removed opening word does this; other text keeps its marks.
  EXPECT_EQ(RemoveFillerWords(", so um we", EnglishProfile()), ", so we");
  // The text starts with a quote mark, so the first word does not start at byte 0. The comma
  // therefore stays, giving "\", so\"".
  EXPECT_EQ(RemoveFillerWords("\"um, so\"", EnglishProfile()), "\", so\"");
}

// The marks are used only when there is exactly one per word and at least one of them is set;
// otherwise the text comes back unchanged.
TEST(Fillers, RemoveMarkedTokensNeedsOneMarkPerWord) {
  const std::string text = "a b c";
  const std::vector<WordSpan> words = TokenizeWordSpans(text);
  // Two marks for three words: the sizes differ, so nothing is removed even though the first mark
  // is set.
  EXPECT_EQ(RemoveMarkedTokens(text, words, {true, false}), "a b c");
  EXPECT_EQ(RemoveMarkedTokens(text, words, {false, false, false}), "a b c");
  EXPECT_EQ(RemoveMarkedTokens(text, words, {false, true, false}), "a c");
}

// The registry adds a capital and a full stop after the fillers are gone. "uh uh uh" empties to
// "", and "you knowledge" comes out without a full stop.
TEST(Engines, EnglishThroughTheRegistry) {
  const Case cases[] = {
      {"um so we start now", "So we start now."},
      {"you know it works", "It works."},
      {"you knowledge", "You knowledge"},
      {"so, um, we start", "So, we start."},
      {"um, so we start", "So we start."},
      {"uh uh uh", ""},
  };
  // "en" selects the English engine, so its filler step runs before the shared steps finish the
  // sentence.
  for (const Case& c : cases) EXPECT_EQ(Normalize(c.in, "en"), c.want) << c.in;
  // Without an engine the filler stays.
  EXPECT_EQ(Normalize("um so we start now", "ja"), "Um so we start now.");
}

// The `direct` table calls the step alone; the `pipeline` table shows it together with the shared
// capitalisation.
TEST(Engines, SpanishOpeningMarks) {
  const Case direct[] = {
      {"qué hora es?", "¿qué hora es?"},
      {"Por qué no?", "¿Por qué no?"},
      {"Hola. qué tal?", "Hola. qué tal?"},
      {"¿qué pasa?", "¿qué pasa?"},
      {"qué bien!", "¡qué bien!"},
      {"cómo vas!", "¡cómo vas!"},
      {"cuándo vienes!", "cuándo vienes!"},  // not an exclamation opener
      {"qué?", "qué?"},                      // the opener needs its space
      {"  dónde estás?  ", "¿dónde estás?"},
      {"", ""},
  };
  // Only the start of the whole text is checked, so "Hola. qué tal?" gets no mark. The text is
  // trimmed before it is checked.
  for (const Case& c : direct) EXPECT_EQ(AddSpanishOpeningMarks(c.in), c.want) << c.in;

  const Case pipeline[] = {
      {"qué hora es?", "¿Qué hora es?"},
      {"Hola. qué tal?", "Hola. Qué tal?"},
      {"qué bien!", "¡Qué bien!"},
      // ¿ clears the sentence start, and the word after a removed filler was never capitalised.
      {"eh o sea quién viene?", "¿quién viene?"},
  };
  // "es-MX" resolves to the "es" engine. The capital goes onto the letter after the new "¿", as in
  // "¿Qué hora es?".
  for (const Case& c : pipeline) EXPECT_EQ(Normalize(c.in, "es-MX"), c.want) << c.in;
}

// Every question opener gets "¿" only as a whole word followed by a space. Only que, qué, como and
// cómo open an exclamation.
TEST(Engines, SpanishOpenersAreExact) {
  const std::vector<std::string> questions = {"como",  "cómo",    "cuando", "cuándo", "cual",
                                              "cuál",  "donde",   "dónde",  "por que", "por qué",
                                              "que",   "qué",     "quien",  "quién"};
  const std::vector<std::string> exclamations = {"que", "qué", "como", "cómo"};
  for (const std::string& o : questions) {
    // For example "por qué vienes?" becomes "¿por qué vienes?", because the opener list holds "por
    // qué " with its trailing space.
    EXPECT_EQ(AddSpanishOpeningMarks(o + " vienes?"), "¿" + o + " vienes?") << o;
    // An opener is a whole word: "cuales" is not "cual ".
    EXPECT_EQ(AddSpanishOpeningMarks(o + "s vienes?"), o + "s vienes?") << o;
  }
  // The other question openers open no exclamation.
  for (const std::string& o : questions) {
    // Openers that can also open an exclamation are skipped here; the loop below covers them.
    if (std::find(exclamations.begin(), exclamations.end(), o) != exclamations.end()) continue;
    EXPECT_EQ(AddSpanishOpeningMarks(o + " vienes!"), o + " vienes!") << o;
  }
  for (const std::string& o : exclamations) {
    EXPECT_EQ(AddSpanishOpeningMarks(o + " bien!"), "¡" + o + " bien!") << o;
  }
  // Capitals are matched through the lower-cased text and kept.
  EXPECT_EQ(AddSpanishOpeningMarks("CÓMO estás?"), "¿CÓMO estás?");
  // A text that already starts with the mark gets no second one.
  EXPECT_EQ(AddSpanishOpeningMarks("¡qué bien!"), "¡qué bien!");
  // An opener that appears later in the text, not at its start, does not count.
  EXPECT_EQ(AddSpanishOpeningMarks("hola qué tal?"), "hola qué tal?");
}

// "pt-BR" and "de_DE" reach the "pt" and "de" engines through their language prefix.
TEST(Engines, OtherLatinLanguages) {
  EXPECT_EQ(Normalize("euh je pense que oui", "fr"), "Je pense que oui.");
  EXPECT_EQ(Normalize("eh quer dizer vamos embora", "pt-BR"), "Vamos embora.");
  EXPECT_EQ(Normalize("äh ich meine wir gehen jetzt", "de_DE"), "Wir gehen jetzt.");
}

// The step looks at a word's position. The first word goes when at least four words follow from
// it; the second word and the last word stay. In the last row the marker in second position stays
// and the one in fourth position goes. A comma after a removed first marker goes with it.
TEST(Arabic, PauseMarkers) {
  const Case cases[] = {
      {"عفوا ذهبت السوق", "عفوا ذهبت السوق"},  // three words: never touched
      {"عفوا ذهبت إلى السوق", "ذهبت إلى السوق"},
      {"ذهبت عفوا إلى السوق اليوم", "ذهبت عفوا إلى السوق اليوم"},  // second position stays
      {"ذهبت إلى السوق عفوا اليوم", "ذهبت إلى السوق اليوم"},      // fourth position goes
      {"ذهبت إلى السوق عفوا", "ذهبت إلى السوق عفوا"},              // last word stays
      {"عفوا، ذهبت إلى السوق", "ذهبت إلى السوق"},
      {"ذهبت ايوه إلى أيوة السوق", "ذهبت ايوه إلى السوق"},
  };
  for (const Case& c : cases) {
    // ArabicPauseMarkers() supplies the set of marker words this step removes.
    EXPECT_EQ(RemoveStandalonePauseMarkers(c.in, ArabicPauseMarkers()), c.want) << c.in;
  }
}

// An immediately repeated short phrase loses its second copy. Only the first repeat collapses, as
// the second row shows. Text without Arabic letters is left alone. A partial second copy ("ذهبت
// إلى ذهبت") does not count. A mark after the removed copy joins the mark before it, giving
// "جميل،!".
TEST(Arabic, CollapseRepeatedShortPhrase) {
  const Case cases[] = {
      {"ذهبت إلى ذهبت إلى السوق", "ذهبت إلى السوق"},
      {"كتاب جميل كتاب جميل و قلم احمر قلم احمر", "كتاب جميل و قلم احمر قلم احمر"},
      {"good day good day", "good day good day"},  // no Arabic letters
      {"ذهبت إلى ذهبت", "ذهبت إلى ذهبت"},
      {"قال: كتاب جميل، كتاب جميل!", "قال: كتاب جميل،!"},
  };
  for (const Case& c : cases) EXPECT_EQ(CollapseArabicRepeatedShortPhrase(c.in), c.want) << c.in;
}

// Only listed forms change. A bare alif becomes hamza in انا and انت. موسسات is fixed on its own
// or with ال or لل, but not with ولل. علي becomes على before بالبيت, but not before الطاولة and
// not at the end of the text. Guillemets around a word do not stop the fix.
TEST(Arabic, SafeOrthography) {
  const Case cases[] = {
      {"انا هنا", "أنا هنا"},
      {"هل انت بخير", "هل أنت بخير"},
      {"الموسسات وللموسسات للموسسات", "المؤسسات وللموسسات للمؤسسات"},
      {"علي بالبيت", "على بالبيت"},
      {"علي الطاولة", "علي الطاولة"},
      {"ذهب علي", "ذهب علي"},
      {"«انا»", "«أنا»"},
      {"no arabic here", "no arabic here"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeNormalizeArabicOrthography(c.in), c.want) << c.in;
}

// A lone و or ف joins the Arabic word after it, and the runs of spaces around it collapse to one.
// Before a Latin word, or at the end of the text, it stays apart.
TEST(Arabic, JoinSingleLetterPrefixes) {
  const Case cases[] = {
      {"و ذهبت", "وذهبت"},
      {"قال ف ذهب", "قال فذهب"},
      {"و و ذهب", "وو ذهب"},  // a joined pair is not looked at again
      {"و hello", "و hello"},
      {"ذهبت و", "ذهبت و"},
      {"ذهبت  و  عدت  سريعا", "ذهبت وعدت سريعا"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinArabicSingleLetterPrefixes(c.in), c.want) << c.in;
}

// Eight words that are neither restarts nor conjunctions.
const std::string kEight = "ذهبت مع صديقي الكبير الى السوق القديم امس";

// kEight fixes the word count, so each row shows how the step picks a mark from the words before
// the restart and the word chosen as the restart.
TEST(Arabic, ClausePunctuation) {
  const Case cases[] = {
      // The ninth word restarts the clause: a comma, since only eight words precede it.
      {kEight + " لكن كان مغلقا تماما", "ذهبت مع صديقي الكبير الى السوق القديم امس، لكن كان مغلقا تماما"},
      // Nine words before a strong restart: a full stop.
      {kEight + " جدا لكن كان مغلقا", "ذهبت مع صديقي الكبير الى السوق القديم امس جدا. لكن كان مغلقا"},
      // Nine words before a restart that is not strong: a comma.
      {kEight + " جدا يعني كان مغلقا", "ذهبت مع صديقي الكبير الى السوق القديم امس جدا، يعني كان مغلقا"},
      // Never before the ninth word.
      {"ذهبت مع صديقي الكبير الى السوق القديم لكن كان مغلقا تماما",
       "ذهبت مع صديقي الكبير الى السوق القديم لكن كان مغلقا تماما"},
      // After a conjunction no break.
      {kEight + " في لكن كان مغلقا", kEight + " في لكن كان مغلقا"},
      // Any sentence mark anywhere: untouched.
      {kEight + " لكن كان مغلقا.", kEight + " لكن كان مغلقا."},
      {kEight + " لكن كان مغلقا؟", kEight + " لكن كان مغلقا؟"},
      {kEight + " لكن كان مغلقا!", kEight + " لكن كان مغلقا!"},
      {kEight + " لكن كان مغلقا?", kEight + " لكن كان مغلقا?"},
      {"ذهبت. مع صديقي الكبير الى السوق القديم امس لكن كان مغلقا",
       "ذهبت. مع صديقي الكبير الى السوق القديم امس لكن كان مغلقا"},
      // The restart must leave two words after it.
      {kEight + " لكن كان", kEight + " لكن كان"},
      // A comma already before the restart: no second mark.
      {kEight + "، لكن كان مغلقا تماما", kEight + "، لكن كان مغلقا تماما"},
      {kEight + ", لكن كان مغلقا تماما", kEight + ", لكن كان مغلقا تماما"},
      {kEight + " جدا؛ لكن كان مغلقا", kEight + " جدا؛ لكن كان مغلقا"},
  };
  // The step leaves any text that already has a sentence mark untouched, as the rows with ".",
  // "؟", "!" and "?" show.
  for (const Case& c : cases) EXPECT_EQ(InsertArabicClausePunctuation(c.in), c.want) << c.in;
}

TEST(Arabic, ClausePunctuationCountsFromTheLastBreak) {
  // The first لكن follows eight words and gets a comma. The count then starts again, so the second
  // لكن follows itself plus kEight, nine words in all, and as a strong restart it gets a full
  // stop.
  const std::string text = kEight + " لكن " + kEight + " لكن كان مغلقا";
  EXPECT_EQ(InsertArabicClausePunctuation(text),
            kEight + "، لكن " + kEight + ". لكن كان مغلقا");
}

// kEight, a comma, لكن and seven more words: the second لكن follows eight words counted from the
// comma, so it gets a comma.
TEST(Arabic, ClauseCountRestartsAtACommaAlreadyThere) {
  // The comma before the first restart breaks the clause; eight words later the next restart
  // gets a comma, not the full stop that sixteen words would give.
  const std::string seven = "مع صديقي الكبير الى السوق القديم امس";
  EXPECT_EQ(InsertArabicClausePunctuation(kEight + "، لكن " + seven + " لكن كان مغلقا"),
            kEight + "، لكن " + seven + "، لكن كان مغلقا");
}

// The size check ensures that the set holds exactly these five spellings and no others.
TEST(Arabic, PauseAndRestartWordsAreExact) {
  const std::vector<std::string> pause = {"عفوا", "ايوه", "أيوه", "ايوة", "أيوة"};
  // The marker stands in fourth position, so each word in the list goes.
  EXPECT_EQ(ArabicPauseMarkers().size(), pause.size());
  for (const std::string& w : pause) {
    EXPECT_EQ(RemoveStandalonePauseMarkers("ذهبت إلى السوق " + w + " اليوم", ArabicPauseMarkers()),
              "ذهبت إلى السوق اليوم")
        << w;
  }
  // Nine words before each restart: a strong one takes a full stop, the others a comma.
  const std::vector<std::string> strong = {"لكن",  "ولكن",  "فانا",   "فأنا", "فانت",
                                           "فأنت", "اليوم", "موضوعي", "لا"};
  const std::vector<std::string> plain = {"يعني", "فهو", "فهي", "انا", "أنا", "انت", "أنت"};
  // Looping over pointers to the two lists lets `sep` be chosen by comparing addresses with
  // &strong.
  for (const auto* words : {&strong, &plain}) {
    const std::string sep = words == &strong ? ". " : "، ";
    for (const std::string& w : *words) {
      EXPECT_EQ(InsertArabicClausePunctuation(kEight + " جدا " + w + " كان مغلقا"),
                kEight + " جدا" + sep + w + " كان مغلقا")
          << w;
    }
  }
  // A word outside the restart set breaks nothing.
  EXPECT_EQ(InsertArabicClausePunctuation(kEight + " جدا كان مغلقا تماما"),
            kEight + " جدا كان مغلقا تماما");
}

// A Latin comma, question mark or semicolon becomes its Arabic form only when an Arabic word
// stands on one side of it, as in "كتاب, hello" and "hello ,كتاب". Between Latin words or digits
// it stays.
TEST(Arabic, ScriptPunctuation) {
  const Case cases[] = {
      {"ذهبت, ثم عدت", "ذهبت، ثم عدت"},
      {"كتاب hello, world", "كتاب hello, world"},
      {"كتاب, hello", "كتاب، hello"},
      {"hello ,كتاب", "hello ،كتاب"},
      {"لماذا?", "لماذا؟"},
      {"نعم ; لا", "نعم ؛ لا"},
      {"1, 2", "1, 2"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeArabicScriptPunctuation(c.in), c.want) << c.in;
}

// The filler امم goes, انا gains its hamza and the comma becomes "،". No full stop is added here.
TEST(Arabic, ThroughTheRegistry) {
  EXPECT_EQ(Normalize("امم انا ذهبت, الى السوق", "ar"), "أنا ذهبت، الى السوق");
  // Vowelled words split at their combining marks in every Arabic step.
  EXPECT_GT(TokenizeWordSpans("كَتَبَ").size(), 1u);
}

// `keys` comes out in key order, so the comparison also checks that these six keys are the only
// ones.
TEST(Engines, DefaultEnginesCoverSixLanguages) {
  const auto engines = DefaultEngines();
  std::vector<std::string> keys;
  for (const auto& [k, e] : engines) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"ar", "de", "en", "es", "fr", "pt"}));
  // English has one step and Spanish two; Arabic's seven include the Arabic steps tested above.
  EXPECT_EQ(engines.at("en").steps.size(), 1u);
  EXPECT_EQ(engines.at("es").steps.size(), 2u);
  EXPECT_EQ(engines.at("ar").steps.size(), 7u);
}

}  // namespace
}  // namespace talvor::normalize
