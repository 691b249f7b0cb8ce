<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Form1</name>
    <message>
        <source>Brush size</source>
        <translation>Pinselgröße</translation>
    </message>
    <message>
        <source>Diameter of the brush in pixels</source>
        <translation>Durchmesser des Pinsels in Pixeln</translation>
    </message>
    <message>
        <source>Strength</source>
        <translation>Stärke</translation>
    </message>
    <message>
        <source>How strongly the brush softens</source>
        <translation>Wie stark der Pinsel weichzeichnet</translation>
    </message>
    <message>
        <source>Canvas</source>
        <translation>Leinwand</translation>
    </message>
    <message>
        <source>The picture being retouched</source>
        <translation>Das Bild, das retuschiert wird</translation>
    </message>
    <message>
        <source>Saving %1…</source>
        <extracomment>The caption while a save takes a while; %1 is the file&apos;s name.</extracomment>
        <translation>%1 wird gespeichert…</translation>
    </message>
    <message>
        <source>Opening %1…</source>
        <extracomment>The caption while a picture is read and that takes a while; %1 is the file&apos;s name.</extracomment>
        <translation>%1 wird geöffnet…</translation>
    </message>
</context>
<context>
    <name>Form1Dialogs</name>
    <message>
        <source>Open Picture</source>
        <translation>Bild öffnen</translation>
    </message>
    <message>
        <source>Pictures (%1);;All files (*)</source>
        <translation>Bilder (%1);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Save Picture As</source>
        <translation>Bild speichern unter</translation>
    </message>
    <message>
        <source>Unsaved Changes</source>
        <translation>Ungespeicherte Änderungen</translation>
    </message>
    <message>
        <source>Save the changes to “%1”?</source>
        <translation>Die Änderungen an „%1“ speichern?</translation>
    </message>
    <message>
        <source>Without saving, the changes are lost.</source>
        <translation>Ohne Speichern gehen die Änderungen verloren.</translation>
    </message>
    <message>
        <source>Save Over the Original?</source>
        <translation>Das Original überschreiben?</translation>
    </message>
    <message>
        <source>“%1” has more than 8 bits per channel.</source>
        <translation>„%1“ hat mehr als 8 Bit je Kanal.</translation>
    </message>
    <message>
        <source>Saved over, it keeps 8 bits per channel and the finer steps are lost. Save As keeps the original as it is.</source>
        <translation>Überschrieben behält es 8 Bit je Kanal, und die feineren Abstufungen gehen verloren. „Speichern unter“ lässt das Original, wie es ist.</translation>
    </message>
    <message>
        <source>File Changed on Disk</source>
        <translation>Datei auf der Festplatte geändert</translation>
    </message>
    <message>
        <source>“%1” was changed, replaced or removed by another program since it was opened or last saved here.</source>
        <translation>„%1“ wurde von einem anderen Programm geändert, ersetzt oder entfernt, seit es hier geöffnet oder zuletzt gespeichert wurde.</translation>
    </message>
    <message>
        <source>Overwriting it loses that program&apos;s changes. Save As keeps them.</source>
        <translation>Beim Überschreiben gehen die Änderungen jenes Programms verloren. „Speichern unter“ behält sie.</translation>
    </message>
    <message>
        <source>Overwrite</source>
        <translation>Überschreiben</translation>
    </message>
    <message>
        <source>Save As…</source>
        <translation>Speichern unter …</translation>
    </message>
    <message>
        <source>Saved over, it becomes an RGB picture encoded again, without its colour profile. Save As keeps the original as it is.</source>
        <translation>Überschrieben wird es ein neu kodiertes RGB-Bild ohne sein Farbprofil. „Speichern unter“ lässt das Original, wie es ist.</translation>
    </message>
    <message>
        <source>%1 and %2</source>
        <translation>%1 und %2</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>Save Without All of It?</source>
        <translation>Ohne alles speichern?</translation>
    </message>
    <message>
        <source>Saving “%1” loses %2.</source>
        <translation>Beim Speichern von „%1“ verloren: %2.</translation>
    </message>
    <message>
        <source>Save As keeps the file as it is and saves the picture under another name.</source>
        <translation>„Speichern unter“ lässt die Datei, wie sie ist, und speichert das Bild unter einem anderen Namen.</translation>
    </message>
    <message>
        <source>“%1” stores its colours as CMYK or in another model than RGB, which cannot be written back as it was.</source>
        <translation>„%1“ speichert seine Farben als CMYK oder in einem anderen Modell als RGB, das nicht so zurückgeschrieben werden kann, wie es war.</translation>
    </message>
</context>
<context>
    <name>KeyTable</name>
    <message>
        <source>Tab, Shift+Tab</source>
        <translation>Tab, Umschalt+Tab</translation>
    </message>
    <message>
        <source>focus the size slider, then the strength slider (the first Tab goes to the size slider)</source>
        <translation>den Größenregler, dann den Stärkeregler wählen (das erste Tab wählt den Größenregler)</translation>
    </message>
    <message>
        <source>Left, Right (or Down, Up)</source>
        <translation>Links, Rechts (oder Ab, Auf)</translation>
    </message>
    <message>
        <source>move the focused slider by 1</source>
        <translation>den gewählten Regler um 1 verschieben</translation>
    </message>
    <message>
        <source>PageDown, PageUp</source>
        <translation>Bild ab, Bild auf</translation>
    </message>
    <message>
        <source>move the focused slider by 10, as a click on its trough does</source>
        <translation>den gewählten Regler um 10 verschieben, wie ein Klick auf seine Leiste</translation>
    </message>
    <message>
        <source>Home, End</source>
        <translation>Pos1, Ende</translation>
    </message>
    <message>
        <source>move the focused slider to its lowest or highest value</source>
        <translation>den gewählten Regler auf seinen kleinsten oder größten Wert setzen</translation>
    </message>
    <message>
        <source>[, ]</source>
        <translation>[, ]</translation>
    </message>
    <message>
        <source>make the brush smaller or larger by 1, wherever the focus is</source>
        <translation>den Pinsel um 1 verkleinern oder vergrößern, wo auch immer der Fokus ist</translation>
    </message>
    <message>
        <source>Ctrl+Z</source>
        <translation>Strg+Z</translation>
    </message>
    <message>
        <source>take back the last stroke (a press with its drag, up to the release of the last button held); again for the one before it</source>
        <translation>den letzten Strich zurücknehmen (ein Drücken mit seinem Ziehen, bis die letzte gehaltene Maustaste losgelassen wird); erneut für den davor</translation>
    </message>
    <message>
        <source>Ctrl+Shift+Z, Ctrl+Y</source>
        <translation>Strg+Umschalt+Z, Strg+Y</translation>
    </message>
    <message>
        <source>put back the last stroke taken back</source>
        <translation>den zuletzt zurückgenommenen Strich wiederherstellen</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Strg+O</translation>
    </message>
    <message>
        <source>open a picture</source>
        <translation>ein Bild öffnen</translation>
    </message>
    <message>
        <source>Ctrl+S, Ctrl+Shift+S</source>
        <translation>Strg+S, Strg+Umschalt+S</translation>
    </message>
    <message>
        <source>save the picture, save it under a new name</source>
        <translation>das Bild speichern, es unter einem neuen Namen speichern</translation>
    </message>
    <message>
        <source>Space (held)</source>
        <translation>Leertaste (gehalten)</translation>
    </message>
    <message>
        <source>a drag on the canvas pans the picture instead of softening it</source>
        <translation>Ziehen auf der Leinwand verschiebt das Bild, statt es weichzuzeichnen</translation>
    </message>
    <message>
        <source>F1</source>
        <translation>F1</translation>
    </message>
    <message>
        <source>show these keys</source>
        <translation>diese Tasten zeigen</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Strg+Q</translation>
    </message>
    <message>
        <source>quit (asking first about unsaved changes)</source>
        <translation>beenden (fragt zuerst nach ungespeicherten Änderungen)</translation>
    </message>
    <message>
        <source>Shift+[, Shift+]</source>
        <translation>Umschalt+[, Umschalt+]</translation>
    </message>
    <message>
        <source>make the brush smaller or larger by 10, wherever the focus is ({, } on a US layout)</source>
        <translation>den Pinsel um 10 verkleinern oder vergrößern, wo auch immer der Fokus ist ({, } auf einer US-Tastatur)</translation>
    </message>
    <message>
        <source>Ctrl++ (or Ctrl+=), Ctrl+-</source>
        <translation>Strg++ (oder Strg+=), Strg+-</translation>
    </message>
    <message>
        <source>zoom in, zoom out, one level (1/32 to 32×), about the middle of the canvas</source>
        <translation>eine Stufe vergrößern, verkleinern (1/32 bis 32×), um die Mitte der Leinwand</translation>
    </message>
    <message>
        <source>Ctrl+wheel, a touchpad pinch</source>
        <translation>Strg+Mausrad, Zusammenziehen auf dem Touchpad</translation>
    </message>
    <message>
        <source>zoom in or out about the pointer</source>
        <translation>um den Mauszeiger vergrößern oder verkleinern</translation>
    </message>
    <message>
        <source>Ctrl+0</source>
        <translation>Strg+0</translation>
    </message>
    <message>
        <source>zoom to fit: the largest zoom of at most 100 % that shows all of the picture</source>
        <translation>einpassen: die größte Zoomstufe von höchstens 100 %, die das ganze Bild zeigt</translation>
    </message>
    <message>
        <source>Ctrl+1</source>
        <translation>Strg+1</translation>
    </message>
    <message>
        <source>show the picture at 100 %</source>
        <translation>das Bild in 100 % zeigen</translation>
    </message>
</context>
<context>
    <name>PictureLosses</name>
    <message>
        <source>the other page</source>
        <translation>die andere Seite</translation>
    </message>
    <message>
        <source>the other %1 pages</source>
        <translation>die anderen %1 Seiten</translation>
    </message>
    <message>
        <source>the animation&apos;s other frame</source>
        <translation>das andere Einzelbild der Animation</translation>
    </message>
    <message>
        <source>the animation&apos;s other %1 frames</source>
        <translation>die anderen %1 Einzelbilder der Animation</translation>
    </message>
    <message>
        <source>the other icon size</source>
        <translation>die andere Symbolgröße</translation>
    </message>
    <message>
        <source>the other %1 icon sizes</source>
        <translation>die anderen %1 Symbolgrößen</translation>
    </message>
    <message>
        <source>its transparency</source>
        <translation>die Transparenz</translation>
    </message>
    <message>
        <source>page %1, which cannot be copied</source>
        <translation>die Seite %1, die sich nicht kopieren lässt</translation>
    </message>
    <message>
        <source>pages %1 and %2, which cannot be copied</source>
        <translation>die Seiten %1 und %2, die sich nicht kopieren lassen</translation>
    </message>
    <message>
        <source>its palette, as the picture now has more than 256 colours</source>
        <translation>die Palette, da das Bild nun mehr als 256 Farben hat</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Horizontal view position</source>
        <translation>Waagerechte Ansichtsposition</translation>
    </message>
    <message>
        <source>Vertical view position</source>
        <translation>Senkrechte Ansichtsposition</translation>
    </message>
</context>
<context>
    <name>editor::KeysDialog</name>
    <message>
        <source>Keys</source>
        <translation>Tasten</translation>
    </message>
    <message>
        <source>Key</source>
        <translation>Taste</translation>
    </message>
    <message>
        <source>What it does</source>
        <translation>Was sie bewirkt</translation>
    </message>
    <message>
        <source>The keys of the window and what each does</source>
        <translation>Die Tasten des Fensters und was jede bewirkt</translation>
    </message>
</context>
</TS>
