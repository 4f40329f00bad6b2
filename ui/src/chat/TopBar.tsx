// The bar above the thread: sidebar toggle, conversation title, agent-mode controls, theme switch and the
// open conversation's menu.
import { useRef, useState } from 'react';
import { folderName } from '../agent/workFolder';
import { ConfirmDialog } from '../theme/ConfirmDialog';
import { MenuButton, type MenuItem } from '../theme/MenuButton';
import { ModelPicker } from '../models/ModelPicker';
import type { Models } from '../models/useModels';
import { Icon, IconButton } from '../theme/icons';
import { frenchSpacing } from '../theme/typography';
import type { AgentSettings } from './useAgentSettings';

/** The line under the composer that says what agent mode does with the folder. */
export function agentModeLine(folder: string, auto: boolean): string {
  return frenchSpacing(
    auto
      ? `Mode agent : ZUMLI lit, écrit et lance des commandes dans « ${folder} » ; seules les actions risquées demandent votre accord.`
      : `Mode agent : ZUMLI lit, écrit et lance des commandes dans « ${folder} » ; chaque écriture et chaque commande demande votre accord.`,
  );
}

export const AUTO_TITLE = 'Passer en mode Auto\u202f?';
export const AUTO_ACTION = 'Passer en Auto';

/** What lowering the approval level changes, said before it happens. */
export function autoConsequences(folder: string): string {
  return frenchSpacing(
    `En mode Auto, ZUMLI écrit et modifie les fichiers de « ${folder} » et y lance des commandes sans vous demander votre accord. Seules les suppressions et les commandes risquées (réseau, effacement, droits d’administrateur…) vous seront encore soumises. Vous pouvez revenir en Validation à tout moment.`,
  );
}

/** The approval level's name for a screen reader: what it is now and that the button changes it. */
export function approvalLevelLabel(auto: boolean): string {
  return frenchSpacing(`Niveau d’approbation : ${auto ? 'Auto' : 'Validation'}. Changer`);
}

export function TopBar({
  title,
  agent,
  dark,
  sidebarOpen,
  onToggleSidebar,
  onToggleTheme,
  models,
  menu,
}: {
  title: string;
  agent: AgentSettings;
  dark: boolean;
  sidebarOpen: boolean;
  onToggleSidebar: () => void;
  onToggleTheme: () => void;
  models: Models;
  /** The open conversation's actions; none for a new conversation. */
  menu: MenuItem[] | null;
}) {
  const { workFolder, auto } = agent;
  const folderChip = useRef<HTMLButtonElement>(null);
  // Lowering the level (Validation → Auto) is confirmed first; raising it needs no question.
  const [askingAuto, setAskingAuto] = useState(false);
  return (
    <header className="topbar">
      <IconButton label="Barre latérale" icon="sidebar" expanded={sidebarOpen} onClick={onToggleSidebar} />
      <h1 className="top-title" title={title} dir="auto">
        {title}
      </h1>
      <div className="top-actions">
        <ModelPicker models={models} />
        <div
          className={workFolder === null ? 'agent-group' : 'agent-group on'}
          role="group"
          aria-label={workFolder === null ? 'Mode agent désactivé' : 'Mode agent'}
        >
          {workFolder !== null && (
            <span className="agent-label" aria-hidden="true">
              Mode agent ·
            </span>
          )}
          <button
            ref={folderChip}
            type="button"
            className={workFolder === null ? 'chip ws' : 'chip ws on'}
            title={workFolder ?? 'Choisir un dossier de travail pour activer le mode agent'}
            aria-label={
              workFolder === null
                ? undefined
                : frenchSpacing(`Dossier de travail : ${folderName(workFolder)}`)
            }
            onClick={() => void agent.pickWorkFolder()}
          >
            <Icon name="folder" small />
            <span className="chip-text">
              {workFolder === null ? 'Dossier de travail' : folderName(workFolder)}
            </span>
          </button>
          {workFolder !== null && (
            <>
              <span className="agent-sep" aria-hidden="true">
                ·
              </span>
              <button
                type="button"
                className={auto ? 'chip level auto' : 'chip level'}
                aria-label={approvalLevelLabel(auto)}
                aria-haspopup={auto ? undefined : 'dialog'}
                title={frenchSpacing(
                  auto
                    ? 'Auto : seules les actions risquées demandent votre accord. Cliquer pour revenir en Validation'
                    : 'Validation : chaque écriture et commande demande votre accord. Cliquer pour passer en Auto',
                )}
                onClick={() => (auto ? agent.toggleAuto() : setAskingAuto(true))}
              >
                {!auto && <Icon name="lock" small />}
                <span className="chip-text">{auto ? 'Auto' : 'Validation'}</span>
                <Icon name="chevron" small />
              </button>
              <IconButton
                label="Désactiver le mode agent"
                icon="x"
                onClick={() => {
                  agent.clearWorkFolder();
                  // The button goes away with agent mode: focus stays on the control that turns it on again.
                  folderChip.current?.focus();
                }}
              />
            </>
          )}
        </div>
        <IconButton label="Changer de thème" icon={dark ? 'sun' : 'moon'} onClick={onToggleTheme} />
        {menu !== null && <MenuButton label="Plus d'actions" items={menu} />}
      </div>
      {askingAuto && workFolder !== null && (
        <ConfirmDialog
          request={{
            title: AUTO_TITLE,
            text: autoConsequences(folderName(workFolder)),
            action: AUTO_ACTION,
            icon: 'lock',
            onConfirm: () => {
              if (!auto) agent.toggleAuto();
            },
          }}
          onClose={() => setAskingAuto(false)}
        />
      )}
    </header>
  );
}
