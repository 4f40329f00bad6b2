// Reading each document format into text, with its pages, bounds, cancel and French errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/documents/document_reader.h"
#include "tests/core/documents/office_fixtures.h"
#include "tests/support/temp_dir.h"

namespace zumli::test {
namespace {

using ::testing::HasSubstr;

// Each test gets its own temporary directory, and the reader's temporary_folder points into it.
class ReadDocument : public ::testing::Test {
  protected:
    ReadDocument() { settings.temporary_folder = dir.path(); }

    // The file is looked up in the test directory, and its bare name is passed as the display
    // name. The error for an unsupported type, for example, quotes "archive.zip" and not the full
    // path.
    Outcome read(const std::string& name, const MessageSink& progress = {}, const CancelToken& cancel = {}) {
        return read_document_file((dir / name).string(), name, settings, progress, cancel);
    }

    // "kind number name: text" of each part.
    std::vector<std::string> parts(const Outcome& outcome) {
        // On failure this records a test failure and returns an empty list, so ElementsAre reports
        // a mismatch instead of value() being read from a failed outcome.
        std::vector<std::string> out;
        EXPECT_TRUE(outcome.ok()) << outcome.error();
        if (!outcome.ok()) return out;
        for (const auto& part : outcome.value()["parts"]) {
            std::string head =
                part["kind"].get<std::string>() + " " + std::to_string(part["number"].get<int>());
            // The name is added only when present: a sheet gives "sheet 1 Ventes: …" while a PDF
            // page gives "page 1: …".
            if (!part["name"].get<std::string>().empty()) head += " " + part["name"].get<std::string>();
            out.push_back(head + ": " + part["text"].get<std::string>());
        }
        return out;
    }

    TempDir dir;
    DocumentSettings settings;
};

TEST_F(ReadDocument, PdfKeepsEachPageWithItsNumber) {
    write_file(dir / "Facture-mars.pdf",
               make_pdf({text_page({"Facture n° FA-2031"}),
                         text_page({"Total : 1 250,00 €", "Échéance le 3 avril"}), text_page({})}));
    // The blank third page has no text layer: it is read as a scan and gives nothing.
    const Outcome outcome = read("Facture-mars.pdf");
    // Lines of one page are joined by a single newline, and the empty third page still appears,
    // with empty text.
    EXPECT_THAT(parts(outcome),
                ::testing::ElementsAre("page 1: Facture n° FA-2031",
                                       "page 2: Total : 1 250,00 €\nÉchéance le 3 avril", "page 3: "));
    EXPECT_EQ(outcome.value()["type"], "pdf");
    EXPECT_EQ(outcome.value()["pages"], 3);
    EXPECT_EQ(outcome.value()["parts"][0]["ocr"], false);
    // Page 1 came from its text layer, so its ocr flag is false; page 3 went through recognition.
    EXPECT_EQ(outcome.value()["parts"][2]["ocr"], true);
}

TEST_F(ReadDocument, ScannedPdfPageIsReadFromItsPicture) {
    write_file(dir / "scan.pdf",
               make_pdf({text_page({"Texte normal"}), scanned_page({"Contrat de location", "Paris 2024"})}));
    const Outcome outcome = read("scan.pdf");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    const auto& page = outcome.value()["parts"][1];
    EXPECT_EQ(page["number"], 2);
    EXPECT_EQ(page["ocr"], true);
    // Recognised text is only checked for containment, since recognition may add spacing or stray
    // characters around the lines.
    EXPECT_THAT(page["text"].get<std::string>(), HasSubstr("Contrat de location"));
    EXPECT_THAT(page["text"].get<std::string>(), HasSubstr("Paris 2024"));
}

TEST_F(ReadDocument, FailuresAreFrenchSentences) {
    const std::string good = make_pdf({text_page({"un"}), text_page({"deux"}), text_page({"trois"})});
    // The second argument to make_pdf produces a locked file, which must give the locked message,
    // not the damaged one.
    write_file(dir / "locked.pdf", make_pdf({text_page({"secret"})}, true));
    // The first 40 bytes of a valid PDF: a truncated file counts as damaged.
    write_file(dir / "cut.pdf", good.substr(0, 40));
    // The zip signature alone does not make a readable package: this must be reported as damaged,
    // not as unsupported.
    write_file(dir / "notes.docx", "PK\x03\x04 pas vraiment un zip");
    write_docx(dir / "whole.docx", "<w:p><w:r><w:t>Bonjour</w:t></w:r></w:p>");
    const std::string docx = read_file(dir / "whole.docx");
    write_file(dir / "cut.docx", docx.substr(0, docx.size() / 2));
    write_file(dir / "bad.rtf", "{\\rtf1 texte sans fin");
    write_file(dir / "archive.zip", "PK");
    struct Case {
        std::string name;
        std::string_view error;
    };
    // A file that does not exist (missing.pdf) gets the same damaged message. The unsupported-type
    // message names the file after a narrow no-break space before the colon.
    for (const Case& c : std::vector<Case>{{"locked.pdf", kDocumentLockedText},
                                           {"cut.pdf", kDocumentDamagedText},
                                           {"notes.docx", kDocumentDamagedText},
                                           {"cut.docx", kDocumentDamagedText},
                                           {"bad.rtf", kDocumentDamagedText},
                                           {"missing.pdf", kDocumentDamagedText},
                                           {"archive.zip", "Format non pris en charge\u202f: archive.zip"}}) {
        const Outcome outcome = read(c.name);
        EXPECT_FALSE(outcome.ok()) << c.name;
        EXPECT_EQ(outcome.error(), c.error) << c.name;
    }
}

TEST_F(ReadDocument, BoundsOfSizePagesAndTime) {
    write_file(dir / "three.pdf", make_pdf({text_page({"un"}), text_page({"deux"}), text_page({"trois"})}));
    // Every case restores the defaults first, so only one limit is in force at a time and each
    // error can be tied to its own setting.
    const DocumentSettings defaults = settings;

    settings.max_file_bytes = 100;
    // The size message embeds the configured limit: 100 gives "(100 octets au plus)".
    EXPECT_EQ(read("three.pdf").error(), "Document trop volumineux (100 octets au plus).");
    settings = defaults;
    settings.max_pages = 2;
    // Three pages against a maximum of two.
    EXPECT_EQ(read("three.pdf").error(), kDocumentTooManyPagesText);
    settings = defaults;
    settings.time_limit = std::chrono::milliseconds(0);
    // A zero time limit is already spent when reading starts.
    EXPECT_EQ(read("three.pdf").error(), kDocumentTooSlowText);
    settings = defaults;
    settings.max_text_bytes = 5;
    // The three pages hold "un", "deux" and "trois", more than 5 bytes of text together.
    EXPECT_EQ(read("three.pdf").error(), kDocumentTooMuchTextText);
    settings = defaults;
    // A recognition program that does not exist is only reached for a page without a text layer,
    // hence the separate scanned file.
    settings.ocr_program = (dir / "no-such-program").string();
    write_file(dir / "scan.pdf", make_pdf({scanned_page({"Bonjour"}, 72)}));
    EXPECT_EQ(read("scan.pdf").error(), kOcrMissingText);
}

TEST_F(ReadDocument, ProgressRisesToTheEndAndCancelStopsTheReading) {
    std::vector<PdfPage> pages(20, text_page({"page"}));
    write_file(dir / "long.pdf", make_pdf(pages));
    std::vector<double> shares;
    ASSERT_TRUE(
        read("long.pdf", [&](const ordered_json& message) { shares.push_back(message["progress"]); }).ok());
    // At least one report per page for 20 pages, never decreasing, starting at exactly 0.0 and
    // ending at exactly 1.0.
    ASSERT_GE(shares.size(), 20u);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_EQ(shares.front(), 0.0);
    EXPECT_EQ(shares.back(), 1.0);

    CancelToken cancel;
    int reports = 0;
    const Outcome cancelled = read(
        "long.pdf",
        [&](const ordered_json&) {
            // Cancelling inside the third report must stop the reading before a fourth report is
            // sent, so the count stays at 3.
            if (++reports == 3) cancel.cancel();
        },
        cancel);
    EXPECT_TRUE(cancelled.was_cancelled());
    EXPECT_EQ(reports, 3);
}

TEST_F(ReadDocument, CancelStopsTheCharacterRecognitionAtOnce) {
    write_file(dir / "scans.pdf", make_pdf({scanned_page({"un"}), scanned_page({"deux"})}));
    CancelToken cancel;
    std::thread canceller;
    const auto begin = std::chrono::steady_clock::now();
    const Outcome outcome = read(
        "scans.pdf",
        [&](const ordered_json& message) {
            // The first report comes before the first page's recognition starts.
            if (message["progress"] == 0.0) cancel.cancel();
        },
        cancel);
    // Both pages need recognition; the call must end as cancelled well within 20 seconds rather
    // than recognising both pages.
    EXPECT_TRUE(outcome.was_cancelled());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
}

TEST_F(ReadDocument, WordKeepsHeadingsListsAndTables) {
    write_docx(
        dir / "cours.docx",
        R"(<w:p><w:pPr><w:pStyle w:val="Titre1"/></w:pPr><w:r><w:t>Chapitre 1</w:t></w:r></w:p>)"
        R"(<w:p><w:r><w:t xml:space="preserve">Le </w:t></w:r><w:r><w:t>contrat.</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>point un</w:t></w:r></w:p>)"
        R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Nom</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>Prix</w:t></w:r></w:p></w:tc></w:tr>)"
        R"(<w:tr><w:tc><w:p><w:r><w:t>Loyer</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>800</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)"
        R"(<w:p><w:r><w:instrText>PAGE</w:instrText><w:t>Fin</w:t></w:r></w:p>)");
    // Expected: Titre1 becomes "# ", and the runs "Le " (space preserved) and "contrat." join into
    // "Le contrat.". The numbered paragraph becomes "- ", and each table row becomes one pipe
    // line. The field code PAGE is dropped, leaving "Fin". Blocks are separated by a blank line.
    EXPECT_THAT(parts(read("cours.docx")),
                ::testing::ElementsAre(
                    "whole 0: # Chapitre 1\n\nLe contrat.\n\n- point un\n\n| Nom | Prix |\n| Loyer | "
                    "800 |\n\nFin"));
}

// Pages where the editor ended them when it last laid the file out; explicit breaks in a file never laid out.
TEST_F(ReadDocument, WordAndOpenDocumentTextKeepTheirEditorsPages) {
    const std::string run = "<w:r><w:t>";
    const std::string end = "</w:t></w:r>";
    // Laid out by an editor: the explicit break after "Un" and the rendered break before "Deux"
    // fall at the same place and make one page boundary. A rendered break in the middle of the
    // third paragraph starts page 3 at "trois".
    write_docx(dir / "rendu.docx", "<w:p>" + run + "Un" + end + R"(<w:r><w:br w:type="page"/></w:r></w:p>)" +
                                       "<w:p><w:r><w:lastRenderedPageBreak/><w:t>Deux</w:t></w:r></w:p>" +
                                       "<w:p>" + run + "Deux suite, " + end +
                                       "<w:r><w:lastRenderedPageBreak/><w:t>trois</w:t></w:r></w:p>");
    const Outcome rendered = read("rendu.docx");
    EXPECT_THAT(parts(rendered),
                ::testing::ElementsAre("page 1: Un", "page 2: Deux\n\nDeux suite,", "page 3: trois"));
    EXPECT_EQ(rendered.value()["pages"], 3);

    // No lastRenderedPageBreak anywhere: the explicit page break alone splits the pages.
    write_docx(dir / "programme.docx", "<w:p>" + run + "Un" + end +
                                           R"(<w:r><w:br w:type="page"/></w:r></w:p>)" + "<w:p>" + run +
                                           "Deux" + end + "</w:p>");
    EXPECT_THAT(parts(read("programme.docx")), ::testing::ElementsAre("page 1: Un", "page 2: Deux"));

    // P1 breaks before the first paragraph, which must not make an empty page before "Un". The
    // soft page break splits before "Deux", and P2 breaks after "Trois", so "Quatre" starts page
    // 3.
    write_odf(
        dir / "pages.odt", "text",
        R"(<office:text><text:p text:style-name="P1">Un</text:p><text:soft-page-break/>)"
        R"(<text:p>Deux</text:p><text:p text:style-name="P2">Trois</text:p><text:p>Quatre</text:p></office:text>)",
        R"(<style:style style:name="P1" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>)"
        R"(<style:style style:name="P2" style:family="paragraph"><style:paragraph-properties fo:break-after="page"/></style:style>)");
    const Outcome odt = read("pages.odt");
    EXPECT_THAT(parts(odt), ::testing::ElementsAre("page 1: Un", "page 2: Deux\n\nTrois", "page 3: Quatre"));
    EXPECT_EQ(odt.value()["pages"], 3);
}

TEST_F(ReadDocument, OpenDocumentTextSpreadsheetAndPresentation) {
    write_odf(
        dir / "notes.odt", "text",
        R"(<office:text><text:h text:outline-level="2">Titre</text:h><text:p>Un<text:s/>texte<text:tab/>ici</text:p>)"
        R"(<text:list><text:list-item><text:p>élément</text:p></text:list-item></text:list>)"
        R"(<office:annotation><text:p>commentaire</text:p></office:annotation></office:text>)");
    EXPECT_THAT(parts(read("notes.odt")),
                ::testing::ElementsAre("whole 0: ## Titre\n\nUn texte ici\n\n- élément"));

    write_odf(
        dir / "budget.ods", "spreadsheet",
        R"(<office:spreadsheet><table:table table:name="Ventes"><table:table-row>)"
        R"(<table:table-cell><text:p>Mois</text:p></table:table-cell><table:table-cell table:number-columns-repeated="2"/>)"
        R"(<table:table-cell><text:p>Total</text:p></table:table-cell></table:table-row>)"
        R"(<table:table-row table:number-rows-repeated="1000"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>)"
        R"(</table:table><table:table table:name="Vide"/></office:spreadsheet>)");
    const Outcome sheet = read("budget.ods");
    // The empty sheet "Vide" still counts as a part, and the page count is the number of sheets,
    // 2.
    EXPECT_THAT(parts(sheet),
                ::testing::ElementsAre("sheet 1 Ventes: | Mois |  |  | Total |", "sheet 2 Vide: "));
    EXPECT_EQ(sheet.value()["pages"], 2);

    write_odf(
        dir / "cours.odp", "presentation",
        R"(<office:presentation><draw:page draw:name="p1"><draw:frame presentation:class="title"><draw:text-box><text:p>Bienvenue</text:p></draw:text-box></draw:frame></draw:page>)"
        R"(<draw:page draw:name="p2"><draw:frame><draw:text-box><text:p>Deuxième</text:p></draw:text-box></draw:frame></draw:page></office:presentation>)");
    EXPECT_THAT(parts(read("cours.odp")),
                ::testing::ElementsAre("slide 1: ## Bienvenue", "slide 2: Deuxième"));
}

TEST_F(ReadDocument, ExcelSheetsAreTablesWithTheirNames) {
    const std::string ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )" + kR;
    write_zip(
        dir / "compte.xlsx",
        {{"_rels/.rels", root_rels("xl/workbook.xml")},
         {"xl/workbook.xml", "<workbook " + ns +
                                 R"(><sheets><sheet name="Janvier" sheetId="1" r:id="rId1"/>)"
                                 R"(<sheet name="Février" sheetId="2" r:id="rId2"/></sheets></workbook>)"},
         {"xl/_rels/workbook.xml.rels",
          rels(R"(<Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
               R"(<Relationship Id="rId2" Type="x/worksheet" Target="/xl/worksheets/sheet2.xml"/>)"
               R"(<Relationship Id="rId3" Type="x/sharedStrings" Target="sharedStrings.xml"/>)")},
         {"xl/sharedStrings.xml",
          "<sst " + ns +
              R"(><si><t>Libellé</t></si><si><r><t>Mon</t></r><r><t>tant</t></r></si><si><t>Café</t></si></sst>)"},
         {"xl/worksheets/sheet1.xml",
          "<worksheet " + ns +
              R"(><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row>)"
              R"(<row r="2"><c r="A2" t="s"><v>2</v></c><c r="C2"><f>1+2</f><v>3.5</v></c></row></sheetData></worksheet>)"},
         {"xl/worksheets/sheet2.xml",
          "<worksheet " + ns +
              R"(><sheetData><row><c t="inlineStr"><is><t>seul</t></is></c><c t="b"><v>1</v></c></row></sheetData></worksheet>)"}});
    EXPECT_THAT(parts(read("compte.xlsx")),
                ::testing::ElementsAre("sheet 1 Janvier: | Libellé |  | Montant |\n| Café |  | 3.5 |",
                                       "sheet 2 Février: | seul | VRAI |"));
}

TEST_F(ReadDocument, PowerPointSlidesFollowThePresentationOrder) {
    const std::string a = R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";
    const std::string p = R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
    auto slide = [&](const std::string& title, const std::string& body) {
        return "<p:sld " + a + " " + p +
               R"(><p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr>)"
               R"(<p:txBody><a:p><a:r><a:t>)" +
               title + R"(</a:t></a:r></a:p></p:txBody></p:sp><p:sp><p:txBody><a:p><a:r><a:t>)" + body +
               "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
    };
    // The second slide's file comes first by name: the order is the presentation's, not the files'.
    write_zip(
        dir / "cours.pptx",
        {{"_rels/.rels", root_rels("ppt/presentation.xml")},
         {"ppt/presentation.xml",
          "<p:presentation " + p + " " + kR +
              R"(><p:sldIdLst><p:sldId id="256" r:id="rId7"/><p:sldId id="257" r:id="rId3"/></p:sldIdLst></p:presentation>)"},
         {"ppt/_rels/presentation.xml.rels",
          rels(R"(<Relationship Id="rId3" Type="x/slide" Target="slides/slide1.xml"/>)"
               R"(<Relationship Id="rId7" Type="x/slide" Target="slides/slide2.xml"/>)")},
         {"ppt/slides/slide1.xml", slide("Suite", "deuxième diapositive")},
         {"ppt/slides/slide2.xml", slide("Début", "première diapositive")}});
    EXPECT_THAT(parts(read("cours.pptx")),
                ::testing::ElementsAre("slide 1: ## Début\n\npremière diapositive",
                                       "slide 2: ## Suite\n\ndeuxième diapositive"));
}

TEST_F(ReadDocument, EpubChaptersFollowTheSpine) {
    auto chapter = [](const std::string& title, const std::string& text) {
        return R"(<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body><h1>)" +
               title + "</h1><p>" + text + "</p></body></html>";
    };
    write_zip(
        dir / "livre.epub",
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml",
          R"(<container><rootfiles><rootfile full-path="OEBPS/content.opf"/></rootfiles></container>)"},
         {"OEBPS/content.opf",
          R"(<package><manifest><item id="b" href="text/b.xhtml"/><item id="a" href="text/a.xhtml"/><item id="c" href="cover.xhtml"/></manifest>)"
          R"(<spine><itemref idref="c"/><itemref idref="a"/><itemref idref="b"/></spine></package>)"},
         {"OEBPS/cover.xhtml", chapter("", "")},
         {"OEBPS/text/a.xhtml", chapter("Un", "Il était une fois.")},
         {"OEBPS/text/b.xhtml", chapter("Deux", "Fin de l'été.")}});
    // The cover's heading and paragraph are empty, so it yields no chapter, and numbering starts
    // at 1 with a.xhtml.
    EXPECT_THAT(parts(read("livre.epub")), ::testing::ElementsAre("chapter 1: # Un\n\nIl était une fois.",
                                                                  "chapter 2: # Deux\n\nFin de l'été."));
}

TEST_F(ReadDocument, RtfCsvAndHtml) {
    write_file(
        dir / "lettre.rtf",
        R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Arial;}}{\*\generator Writer;}\pard\outlinelevel0 Objet\par)"
        R"(\pard Ch\'e8re Madame, \u8364?\u8364? 50\par)"
        "\\pard\\intbl A\\cell B\\cell\\row\\pard Fin}");
    EXPECT_THAT(parts(read("lettre.rtf")),
                ::testing::ElementsAre("whole 0: # Objet\n\nChère Madame, €€ 50\n\n| A | B |\n\nFin"));

    write_file(dir / "ventes.csv",
               "\xEF\xBB\xBFproduit;prix;note\n\"pomme; verte\";1,20;\"dit \"\"bon\"\"\"\r\npoire;2;\n");
    EXPECT_THAT(
        parts(read("ventes.csv")),
        ::testing::ElementsAre(
            "whole 0: | produit | prix | note |\n| pomme; verte | 1,20 | dit \"bon\" |\n| poire | 2 |"));

    write_file(
        dir / "page.html",
        "<html><head><title>x</title><style>p{}</style></head><body><h2>Menu</h2><script>alert(1)</script>"
        "<ul><li>Entrée</li><li>Plat<ul><li>Poisson</li></ul></li></ul><table><tr><th>Jour</th><td>lundi</"
        "td></tr></table>"
        "<p>Merci &amp; à bientôt</p></body></html>");
    EXPECT_THAT(parts(read("page.html")),
                ::testing::ElementsAre("whole 0: ## Menu\n\n- Entrée\n\n- Plat\n\n  - Poisson\n\n| Jour | "
                                       "lundi |\n\nMerci & à bientôt"));
}

}  // namespace
}  // namespace zumli::test
