<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>Form1</name>
    <message>
        <source>Brush size</source>
        <translation>Taille du pinceau</translation>
    </message>
    <message>
        <source>Diameter of the brush in pixels</source>
        <translation>Diamètre du pinceau en pixels</translation>
    </message>
    <message>
        <source>Strength</source>
        <translation>Force</translation>
    </message>
    <message>
        <source>How strongly the brush softens</source>
        <translation>Force avec laquelle le pinceau adoucit</translation>
    </message>
    <message>
        <source>Canvas</source>
        <translation>Toile</translation>
    </message>
    <message>
        <source>The picture being retouched</source>
        <translation>L’image en cours de retouche</translation>
    </message>
    <message>
        <source>Saving %1…</source>
        <extracomment>The caption while a save takes a while; %1 is the file&apos;s name.</extracomment>
        <translation>Enregistrement de %1…</translation>
    </message>
    <message>
        <source>Opening %1…</source>
        <extracomment>The caption while a picture is read and that takes a while; %1 is the file&apos;s name.</extracomment>
        <translation>Ouverture de %1…</translation>
    </message>
</context>
<context>
    <name>Form1Dialogs</name>
    <message>
        <source>Open Picture</source>
        <translation>Ouvrir une image</translation>
    </message>
    <message>
        <source>Pictures (%1);;All files (*)</source>
        <translation>Images (%1);;Tous les fichiers (*)</translation>
    </message>
    <message>
        <source>Save Picture As</source>
        <translation>Enregistrer l’image sous</translation>
    </message>
    <message>
        <source>Unsaved Changes</source>
        <translation>Modifications non enregistrées</translation>
    </message>
    <message>
        <source>Save the changes to “%1”?</source>
        <translation>Enregistrer les modifications de «&#xa0;%1&#xa0;»&#xa0;?</translation>
    </message>
    <message>
        <source>Without saving, the changes are lost.</source>
        <translation>Sans enregistrement, les modifications sont perdues.</translation>
    </message>
    <message>
        <source>Save Over the Original?</source>
        <translation>Remplacer l’original&#xa0;?</translation>
    </message>
    <message>
        <source>“%1” has more than 8 bits per channel.</source>
        <translation>«&#xa0;%1&#xa0;» a plus de 8 bits par canal.</translation>
    </message>
    <message>
        <source>Saved over, it keeps 8 bits per channel and the finer steps are lost. Save As keeps the original as it is.</source>
        <translation>Remplacé, il ne garde que 8 bits par canal et les nuances plus fines sont perdues. « Enregistrer sous » laisse l’original tel qu’il est.</translation>
    </message>
    <message>
        <source>File Changed on Disk</source>
        <translation>Fichier modifié sur le disque</translation>
    </message>
    <message>
        <source>“%1” was changed, replaced or removed by another program since it was opened or last saved here.</source>
        <translation>« %1 » a été modifié, remplacé ou supprimé par un autre programme depuis son ouverture ou son dernier enregistrement ici.</translation>
    </message>
    <message>
        <source>Overwriting it loses that program&apos;s changes. Save As keeps them.</source>
        <translation>Le remplacer perd les modifications de cet autre programme. « Enregistrer sous » les garde.</translation>
    </message>
    <message>
        <source>Overwrite</source>
        <translation>Remplacer</translation>
    </message>
    <message>
        <source>Save As…</source>
        <translation>Enregistrer sous…</translation>
    </message>
    <message>
        <source>Saved over, it becomes an RGB picture encoded again, without its colour profile. Save As keeps the original as it is.</source>
        <translation>Remplacée, elle devient une image RVB encodée à nouveau, sans son profil de couleur. « Enregistrer sous » laisse l’original tel qu’il est.</translation>
    </message>
    <message>
        <source>%1 and %2</source>
        <translation>%1 et %2</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>Save Without All of It?</source>
        <translation>Enregistrer sans tout garder&#xa0;?</translation>
    </message>
    <message>
        <source>Saving “%1” loses %2.</source>
        <translation>L’enregistrement de «&#xa0;%1&#xa0;» perd %2.</translation>
    </message>
    <message>
        <source>Save As keeps the file as it is and saves the picture under another name.</source>
        <translation>«&#xa0;Enregistrer sous&#xa0;» laisse le fichier tel qu’il est et enregistre l’image sous un autre nom.</translation>
    </message>
    <message>
        <source>“%1” stores its colours as CMYK or in another model than RGB, which cannot be written back as it was.</source>
        <translation>« %1 » enregistre ses couleurs en CMJN ou dans un autre modèle que RVB, qui ne peut pas être réécrit tel qu’il était.</translation>
    </message>
</context>
<context>
    <name>KeyTable</name>
    <message>
        <source>Tab, Shift+Tab</source>
        <translation>Tab, Maj+Tab</translation>
    </message>
    <message>
        <source>focus the size slider, then the strength slider (the first Tab goes to the size slider)</source>
        <translation>activer le curseur de taille, puis celui de force (la première Tab active le curseur de taille)</translation>
    </message>
    <message>
        <source>Left, Right (or Down, Up)</source>
        <translation>Gauche, Droite (ou Bas, Haut)</translation>
    </message>
    <message>
        <source>move the focused slider by 1</source>
        <translation>déplacer le curseur actif de 1</translation>
    </message>
    <message>
        <source>PageDown, PageUp</source>
        <translation>Page suivante, Page précédente</translation>
    </message>
    <message>
        <source>move the focused slider by 10, as a click on its trough does</source>
        <translation>déplacer le curseur actif de 10, comme un clic dans sa glissière</translation>
    </message>
    <message>
        <source>Home, End</source>
        <translation>Début, Fin</translation>
    </message>
    <message>
        <source>move the focused slider to its lowest or highest value</source>
        <translation>placer le curseur actif à sa valeur la plus basse ou la plus haute</translation>
    </message>
    <message>
        <source>[, ]</source>
        <translation>[, ]</translation>
    </message>
    <message>
        <source>make the brush smaller or larger by 1, wherever the focus is</source>
        <translation>réduire ou agrandir le pinceau de 1, où que soit le focus</translation>
    </message>
    <message>
        <source>Ctrl+Z</source>
        <translation>Ctrl+Z</translation>
    </message>
    <message>
        <source>take back the last stroke (a press with its drag, up to the release of the last button held); again for the one before it</source>
        <translation>annuler le dernier trait (un appui et son glissé, jusqu’au relâchement du dernier bouton tenu)&#xa0;; à nouveau pour le précédent</translation>
    </message>
    <message>
        <source>Ctrl+Shift+Z, Ctrl+Y</source>
        <translation>Ctrl+Maj+Z, Ctrl+Y</translation>
    </message>
    <message>
        <source>put back the last stroke taken back</source>
        <translation>rétablir le dernier trait annulé</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>open a picture</source>
        <translation>ouvrir une image</translation>
    </message>
    <message>
        <source>Ctrl+S, Ctrl+Shift+S</source>
        <translation>Ctrl+S, Ctrl+Maj+S</translation>
    </message>
    <message>
        <source>save the picture, save it under a new name</source>
        <translation>enregistrer l’image, l’enregistrer sous un nouveau nom</translation>
    </message>
    <message>
        <source>Space (held)</source>
        <translation>Espace (maintenue)</translation>
    </message>
    <message>
        <source>a drag on the canvas pans the picture instead of softening it</source>
        <translation>un glissé sur la toile déplace l’image au lieu de l’adoucir</translation>
    </message>
    <message>
        <source>F1</source>
        <translation>F1</translation>
    </message>
    <message>
        <source>show these keys</source>
        <translation>afficher ces touches</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
    <message>
        <source>quit (asking first about unsaved changes)</source>
        <translation>quitter (en demandant d’abord que faire des modifications non enregistrées)</translation>
    </message>
    <message>
        <source>Shift+[, Shift+]</source>
        <translation>Maj+[, Maj+]</translation>
    </message>
    <message>
        <source>make the brush smaller or larger by 10, wherever the focus is ({, } on a US layout)</source>
        <translation>réduire ou agrandir le pinceau de 10, où que soit le focus ({, } sur un clavier américain)</translation>
    </message>
    <message>
        <source>Ctrl++ (or Ctrl+=), Ctrl+-</source>
        <translation>Ctrl++ (ou Ctrl+=), Ctrl+-</translation>
    </message>
    <message>
        <source>zoom in, zoom out, one level (1/32 to 32×), about the middle of the canvas</source>
        <translation>agrandir, réduire d’un niveau (1/32 à 32×), autour du milieu de la toile</translation>
    </message>
    <message>
        <source>Ctrl+wheel, a touchpad pinch</source>
        <translation>Ctrl+molette, pincement sur le pavé tactile</translation>
    </message>
    <message>
        <source>zoom in or out about the pointer</source>
        <translation>agrandir ou réduire autour du pointeur</translation>
    </message>
    <message>
        <source>Ctrl+0</source>
        <translation>Ctrl+0</translation>
    </message>
    <message>
        <source>zoom to fit: the largest zoom of at most 100 % that shows all of the picture</source>
        <translation>ajuster : le plus grand zoom d’au plus 100 % qui montre toute l’image</translation>
    </message>
    <message>
        <source>Ctrl+1</source>
        <translation>Ctrl+1</translation>
    </message>
    <message>
        <source>show the picture at 100 %</source>
        <translation>afficher l’image à 100 %</translation>
    </message>
</context>
<context>
    <name>PictureLosses</name>
    <message>
        <source>the other page</source>
        <translation>l’autre page</translation>
    </message>
    <message>
        <source>the other %1 pages</source>
        <translation>les %1 autres pages</translation>
    </message>
    <message>
        <source>the animation&apos;s other frame</source>
        <translation>l’autre image de l’animation</translation>
    </message>
    <message>
        <source>the animation&apos;s other %1 frames</source>
        <translation>les %1 autres images de l’animation</translation>
    </message>
    <message>
        <source>the other icon size</source>
        <translation>l’autre taille d’icône</translation>
    </message>
    <message>
        <source>the other %1 icon sizes</source>
        <translation>les %1 autres tailles d’icône</translation>
    </message>
    <message>
        <source>its transparency</source>
        <translation>la transparence</translation>
    </message>
    <message>
        <source>page %1, which cannot be copied</source>
        <translation>la page %1, qui ne peut pas être copiée</translation>
    </message>
    <message>
        <source>pages %1 and %2, which cannot be copied</source>
        <translation>les pages %1 et %2, qui ne peuvent pas être copiées</translation>
    </message>
    <message>
        <source>its palette, as the picture now has more than 256 colours</source>
        <translation>sa palette, l’image ayant maintenant plus de 256 couleurs</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Horizontal view position</source>
        <translation>Position horizontale de la vue</translation>
    </message>
    <message>
        <source>Vertical view position</source>
        <translation>Position verticale de la vue</translation>
    </message>
</context>
<context>
    <name>editor::KeysDialog</name>
    <message>
        <source>Keys</source>
        <translation>Touches</translation>
    </message>
    <message>
        <source>Key</source>
        <translation>Touche</translation>
    </message>
    <message>
        <source>What it does</source>
        <translation>Effet</translation>
    </message>
    <message>
        <source>The keys of the window and what each does</source>
        <translation>Les touches de la fenêtre et l’effet de chacune</translation>
    </message>
</context>
</TS>
