// Normalising a 30-minute transcript (about 4,500 words, a join every 20 seconds) in each
// language engine. The goal is well under a millisecond per 30 seconds of speech.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "normalize/normalize.h"

namespace {

// text is the whole transcript; offsets are the byte positions in text where each join's piece
// starts, passed on as boundaries.
struct Transcript {
  std::string text;
  std::vector<std::size_t> offsets;
};

// Sentence parts per language; a sentence is one of each, so whole sentences rarely repeat.
struct Bank {
  std::vector<std::string> openers, subjects, verbs, objects, tails;
  std::vector<std::string> fillers;  // dropped in now and then, as speakers hesitate
};

// Each bank is a function-local static built on first use. Any language code not matched below,
// "auto" included, gets the English bank.
const Bank& BankFor(const std::string& lang) {
  static const Bank en = {
      {"so", "and then", "okay", "well", "now", "I think", "you know", "actually"},
      {"we", "the team", "our customers", "the new release", "my manager", "the report",
       "this feature", "the design group"},
      {"looked at", "talked about", "shipped", "finished", "reviewed", "planned", "tested",
       "rewrote"},
      {"the numbers from last quarter", "the onboarding flow", "the export options",
       "the sync engine in Europe", "most of the backlog", "the pricing page",
       "the whole dashboard", "the meeting notes"},
      {"before the end of the month", "and it went well", "with a few small problems",
       "faster than expected", "but we need more time", "for the second time",
       "after lunch", "without any help"},
      {"um", "uh", "you know", "I mean"},
  };
  static const Bank es = {
      {"entonces", "bueno", "y luego", "ahora", "creo que", "o sea"},
      {"nosotros", "el equipo", "los clientes", "la nueva versión", "mi jefe", "el informe"},
      {"revisamos", "terminamos", "probamos", "planeamos", "cambiamos", "publicamos"},
      {"los números del trimestre", "el proceso de registro", "las opciones de exportación",
       "la página de precios", "el panel completo", "las notas de la reunión"},
      {"antes de fin de mes", "y salió bien", "con algunos problemas", "más rápido de lo esperado",
       "pero necesitamos más tiempo", "después del almuerzo"},
      {"eh", "em", "o sea"},
  };
  static const Bank fr = {
      {"alors", "bon", "et puis", "maintenant", "je pense que"},
      {"nous", "l'équipe", "nos clients", "la nouvelle version", "mon responsable", "le rapport"},
      {"avons revu", "avons fini", "avons testé", "avons planifié", "avons changé"},
      {"les chiffres du trimestre", "le parcours d'inscription", "les options d'export",
       "la page des prix", "le tableau de bord", "les notes de la réunion"},
      {"avant la fin du mois", "et tout s'est bien passé", "avec quelques problèmes",
       "plus vite que prévu", "mais il faut plus de temps", "après le déjeuner"},
      {"euh", "hum", "tu sais"},
  };
  static const Bank pt = {
      {"então", "bom", "e depois", "agora", "acho que"},
      {"nós", "a equipe", "os clientes", "a nova versão", "meu gerente", "o relatório"},
      {"revisamos", "terminamos", "testamos", "planejamos", "mudamos"},
      {"os números do trimestre", "o fluxo de cadastro", "as opções de exportação",
       "a página de preços", "o painel inteiro", "as notas da reunião"},
      {"antes do fim do mês", "e deu tudo certo", "com alguns problemas",
       "mais rápido do que esperado", "mas precisamos de mais tempo", "depois do almoço"},
      {"eh", "hum", "quer dizer"},
  };
  static const Bank de = {
      {"also", "gut", "und dann", "jetzt", "ich glaube"},
      {"wir", "das Team", "unsere Kunden", "die neue Version", "mein Chef", "der Bericht"},
      {"haben geprüft", "haben beendet", "haben getestet", "haben geplant", "haben geändert"},
      {"die Zahlen des Quartals", "den Anmeldeablauf", "die Exportoptionen", "die Preisseite",
       "das ganze Dashboard", "die Notizen der Besprechung"},
      {"vor dem Monatsende", "und es lief gut", "mit ein paar Problemen", "schneller als erwartet",
       "aber wir brauchen mehr Zeit", "nach dem Mittagessen"},
      {"äh", "hm", "ich meine"},
  };
  static const Bank ar = {
      {"اليوم", "لكن", "يعني", "انا اعتقد ان", "و"},
      {"نحن", "الفريق", "العملاء", "الاصدار الجديد", "مديري", "التقرير"},
      {"راجعنا", "انهينا", "اختبرنا", "خططنا", "غيرنا"},
      {"ارقام الربع الاخير", "عملية التسجيل", "خيارات التصدير", "صفحة الاسعار",
       "لوحة التحكم كاملة", "ملاحظات الاجتماع", "عمل الموسسات"},
      {"قبل نهاية الشهر", "و سار كل شيء جيدا", "مع بعض المشاكل", "اسرع من المتوقع",
       "لكن نحتاج وقتا اطول", "بعد الغداء"},
      {"امم", "آه", "عفوا"},
  };
  if (lang == "es") return es;
  if (lang == "fr") return fr;
  if (lang == "pt") return pt;
  if (lang == "de") return de;
  if (lang == "ar") return ar;
  return en;
}

// Counts runs of characters between ASCII spaces, so multibyte UTF-8 text counts correctly and
// punctuation attached to a word adds nothing. "and then" gives 2; an empty string gives 0.
std::size_t CountWords(const std::string& s) {
  std::size_t n = 0;
  bool in = false;
  for (char c : s) {
    const bool space = c == ' ';
    if (!space && !in) ++n;
    in = !space;
  }
  return n;
}

// Seeded with 12345, so every run and every language draws the same sequence.
class Lcg {
 public:
  std::size_t Next(std::size_t n) {
    x_ = x_ * 1664525u + 1013904223u;
    // Drops the low 8 bits, which cycle with short periods in a power-of-two-modulus generator,
    // then reduces modulo n. n must not be 0.
    return (x_ >> 8) % n;
  }

 private:
  std::uint32_t x_ = 12345;
};

// v must be non-empty, since Next(0) divides by zero.
const std::string& Pick(Lcg& rng, const std::vector<std::string>& v) { return v[rng.Next(v.size())]; }

// About 4,500 words with a join every 50 (20 seconds at 150 words a minute). Recognition's
// habits are mixed in: fillers, doubled words, restarted phrases, sentences left unpunctuated.
Transcript Make(const std::string& lang) {
  const Bank& b = BankFor(lang);
  Lcg rng;
  Transcript t;
  std::size_t words = 0;
  // 50 words is 20 seconds at 150 words a minute.
  std::size_t next_join = 50;
  // A space goes before every piece but the first. Once words reach next_join, the piece's start
  // offset becomes a join and the threshold moves up by 50, so at most one join falls per piece.
  // For example, at 48 words, adding a 5-word object makes 53; the next piece records a join and
  // next_join becomes 100.
  auto add = [&](const std::string& piece) {
    if (!t.text.empty()) t.text += ' ';
    if (words >= next_join) {
      t.offsets.push_back(t.text.size());
      next_join += 50;
    }
    t.text += piece;
    words += CountWords(piece);
  };
  // Stops at the first sentence that reaches 4,500 words, so the total can run slightly over.
  while (words < 4500) {
    if (rng.Next(3) == 0) add(Pick(rng, b.openers));
    if (rng.Next(12) == 0) add(Pick(rng, b.fillers));
    const std::string& subject = Pick(rng, b.subjects);
    const std::string& verb = Pick(rng, b.verbs);
    add(subject);
    if (rng.Next(25) == 0) {  // a restart: "the team looked at the team looked at"
      add(verb);
      add(subject);
    }
    add(verb);
    // The last word of the verb is repeated. When the verb has no space, rfind gives npos and
    // npos+1 wraps to 0, so "shipped" is doubled whole.
    if (rng.Next(30) == 0) add(verb.substr(verb.rfind(' ') + 1));  // a doubled word
    add(Pick(rng, b.objects));
    add(Pick(rng, b.tails));
    // Outside Arabic, values 0–6 give a full stop (70%), 7 a question mark, 8 a comma, and 9
    // nothing. Arabic ends only 20% of sentences, split evenly between . and ?. Marks attach to
    // the last word, before the next space.
    const std::size_t end = rng.Next(10);
    if (lang == "ar") {
      if (end < 2) t.text += rng.Next(2) ? "." : "?";
    } else if (end < 7) {
      t.text += ".";
    } else if (end == 7) {
      t.text += "?";
    } else if (end == 8) {
      t.text += ",";
    }
  }
  return t;
}

void BM_Normalize(benchmark::State& state, const std::string& lang) {
  // The transcript is generated once, outside the timed loop.
  const Transcript t = Make(lang);
  const talvor::normalize::Registry& r = talvor::normalize::DefaultRegistry();
  for (auto _ : state) {
    std::string out = r.NormalizeWithBoundaries(t.text, lang, t.offsets);
    benchmark::DoNotOptimize(out);
  }
  // A 30-minute transcript holds sixty 30-second stretches.
  state.counters["per_30s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 60.0,
                                                 benchmark::Counter::kIsRate |
                                                     benchmark::Counter::kInvert);
  // Recounts the final text, so the counter shows the overshoot past 4,500 words.
  state.counters["words"] = static_cast<double>(CountWords(t.text));
  state.counters["joins"] = static_cast<double>(t.offsets.size());
}

BENCHMARK_CAPTURE(BM_Normalize, en, std::string("en"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Normalize, es, std::string("es"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Normalize, fr, std::string("fr"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Normalize, pt, std::string("pt"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Normalize, de, std::string("de"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Normalize, ar, std::string("ar"))->Unit(benchmark::kMillisecond);
// "auto" uses the English bank, so this times the engine's own choice of language on English text.
BENCHMARK_CAPTURE(BM_Normalize, auto, std::string("auto"))->Unit(benchmark::kMillisecond);

// A recogniser stuck in a loop: one phrase repeated to the end of the transcript. Every copy is
// removed one at a time, so this is the slow case.
void BM_NormalizeLoopedTail(benchmark::State& state) {
  // No boundaries are passed, so only the repeated tail differs from a plain English run.
  std::string text = Make("en").text;
  for (int i = 0; i < state.range(0); ++i) text += " thank you";
  const talvor::normalize::Registry& r = talvor::normalize::DefaultRegistry();
  for (auto _ : state) {
    std::string out = r.NormalizeWithBoundaries(text, "en", {});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_NormalizeLoopedTail)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A loop in the middle of the transcript, where the repeated-phrase steps remove one copy at a
// time and the full stops of the removed copies pile up between the words that stay. The time
// per copy should not grow with the number of copies.
void BM_NormalizeLoopedMiddle(benchmark::State& state) {
  const std::string transcript = Make("en").text;
  // Splits just after the first full stop at or past the middle, so the loop starts at a sentence
  // start.
  const std::size_t half = transcript.find(". ", transcript.size() / 2) + 2;
  std::string text = transcript.substr(0, half);
  // Each copy is a 6-word sentence ending in a full stop, so 100,000 copies add 600,000 words.
  for (int i = 0; i < state.range(0); ++i) text += "I'm going to go home now. ";
  text += transcript.substr(half);
  const talvor::normalize::Registry& r = talvor::normalize::DefaultRegistry();
  for (auto _ : state) {
    std::string out = r.NormalizeWithBoundaries(text, "en", {});
    benchmark::DoNotOptimize(out);
  }
  // Iterations times copies, inverted as a rate, gives the time per copy. If it stays flat across
  // the three sizes, the cost per copy does not grow.
  state.counters["per_copy"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NormalizeLoopedMiddle)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
